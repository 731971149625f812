// The exception boundary of the run entry.
#include "run_boundary.h"

#include "application.h"
#include "module_types.h"
#include "orvik/logging/logging.h"

#include <windows.h>

#include <atomic>
#include <new>
#include <stdexcept>

namespace {

// The boundary is the run entry run_'s own, whose lines carry the unit of the DLL entry.
constexpr wchar_t log_source[] = L"src/zephal/zvzph.dll/dllmain";

// Called only from a handler: logs the failure line for the exception being
// handled and gives its code.
std::uint32_t run_failed() noexcept {
    std::uint32_t code = zv_result::internal_error;
    try {
        throw;
    } catch (const std::bad_alloc&) {
        code = zv_result::not_enough_memory;
    } catch (const std::length_error&) {
        code = zv_result::not_enough_memory;
    } catch (...) {
    }
    ORVIK_LOG_FAILURE(L"run_", L"run_ failed.", code, nullptr);
    return code;
}

// One run at a time in the process: the application object, the log target
// and the collector's load are process-wide. Statically initialised, so that
// nothing runs for it at load time, under the loader lock; taken only by a run.
SRWLOCK run_lock = SRWLOCK_INIT;
// The thread whose run holds the lock, 0 when none. Only that thread ever
// stores its own id here, so a thread that reads its own id is inside its run.
std::atomic<DWORD> run_owner{0};

// Holds the run lock for one run and records its thread.
class scoped_run final {
public:
    explicit scoped_run(DWORD thread) noexcept {
        ::AcquireSRWLockExclusive(&run_lock);
        run_owner.store(thread, std::memory_order_relaxed);
    }
    ~scoped_run() {
        run_owner.store(0, std::memory_order_relaxed);
        ::ReleaseSRWLockExclusive(&run_lock);
    }
    scoped_run(const scoped_run&) = delete;
    scoped_run& operator=(const scoped_run&) = delete;
};

std::uint32_t run_application(run_body body, int argc, const wchar_t* const* argv) noexcept {
    // Failures inside the run are logged while its log file is still open; a
    // failure of the application object itself only reaches the other sinks.
    try {
        app application;
        try {
            return body(argc, argv);
        } catch (...) {
            return run_failed();
        }
    } catch (...) {
        return run_failed();
    }
}

} // namespace

std::uint32_t run_within_boundary(run_body body, int argc, const wchar_t* const* argv) noexcept {
    const DWORD thread = ::GetCurrentThreadId();
    if (run_owner.load(std::memory_order_relaxed) == thread) {
        // Called back from inside this thread's own run (by the collector or the
        // configuration object): waiting for the lock would never end. The line
        // goes to the outer run's log.
        ORVIK_LOG_FAILURE(L"run_", L"run_ failed.", zv_result::run_in_progress, L"a run is in progress on this thread");
        return zv_result::run_in_progress;
    }
    const scoped_run run(thread);
    return run_application(body, argc, argv);
}

// The exception boundary of the run entry.
#include "run_boundary.h"

#include "application.h"
#include "module_types.h"
#include "orvik/logging/logging.h"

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

} // namespace

std::uint32_t run_within_boundary(run_body body, int argc, const wchar_t* const* argv) noexcept {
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

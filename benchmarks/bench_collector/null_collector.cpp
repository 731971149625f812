// A collector that does nothing: the 34 entry points of qelvo.dll, each
// answering 0 (creating calls a distinct non-null handle) and keeping nothing,
// so that a benchmark of the module measures the module alone.
#include "common/runtime_unload.h"
#include "qelvo/entry_points.h"

#include <atomic>
#include <cstdint>
#include <type_traits>

#pragma GCC diagnostic ignored "-Wunused-parameter"

namespace {

std::atomic<std::uintptr_t> next_handle{0x1000};

template <typename Result>
Result null_answer() noexcept {
    if constexpr (std::is_void_v<Result>) {
        return;
    } else if constexpr (std::is_same_v<Result, qelvo::handle>) {
        return reinterpret_cast<qelvo::handle>(next_handle.fetch_add(0x10, std::memory_order_relaxed));
    } else {
        return Result{};
    }
}

} // namespace

#define NULL_COLLECTOR_EXPORT(name, result, parameters) \
    extern "C" __declspec(dllexport) result name parameters { return null_answer<result>(); }
QELVO_ENTRY_POINTS(NULL_COLLECTOR_EXPORT) // NOLINT(misc-unused-parameters): each answers without its arguments
#undef NULL_COLLECTOR_EXPORT

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    orvik::release_runtime_on_unload(reason, reserved);
    return TRUE;
}

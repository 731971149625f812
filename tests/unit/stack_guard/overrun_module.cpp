// A DLL built like the module (stack protector on, the project's guard
// linked) with a function that writes past the end of a local array when told
// to, so the tests can see what a smashed canary does to the process.
#include <windows.h>

#include <cstddef>
#include <cstdint>

extern "C" std::uintptr_t __stack_chk_guard;

namespace {

// Not inlined, so that the array lives in a protected frame of its own. The
// copy is volatile so that the compiler neither checks nor drops it.
__attribute__((noinline)) std::size_t fill(std::size_t count) {
    volatile char local[16];
    for (std::size_t i = 0; i < count; ++i) local[i] = 'x';
    return count > 0 ? static_cast<std::size_t>(local[0]) : 0;
}

} // namespace

// Writes `count` bytes into a 16-byte local array and returns.
extern "C" __declspec(dllexport) std::size_t overrun_fill(std::size_t count) { return fill(count); }

// The canary this DLL's protected functions compare.
extern "C" __declspec(dllexport) std::uintptr_t overrun_guard_value() { return __stack_chk_guard; }

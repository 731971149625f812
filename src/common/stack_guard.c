/* The stack protector's run-time part for every image of the project: the
 * canary that -fstack-protector-strong code compares, its seeding, and the two
 * failure ends that protected and fortified code call. Linked into each DLL
 * and program instead of the compiler's libssp, whose set-up acquires a
 * cryptographic provider (and loads one, rsaenh.dll) every time an image loads.
 *
 * This file is compiled without the stack protector: the seeding function
 * changes the canary, so a protected frame of its own would fail on return.
 *
 * The canary is seeded by a C initialiser in .CRT$XIB. The runtime's start-up
 * of a DLL (_CRT_INIT) and of a program runs the .CRT$XI* initialisers before
 * any C++ constructor, and before that only unprotected runtime code runs (the
 * runtime itself is built without the stack protector), so no protected
 * function has a frame open when the value changes. The seed comes from
 * RtlGenRandom (advapi32's SystemFunction036), which needs no provider.
 */
#include <windows.h>

#include <stdint.h>

/* SystemFunction036 is RtlGenRandom's exported name. */
BOOLEAN WINAPI SystemFunction036(PVOID buffer, ULONG length);

/* The fail-fast codes this file raises; the process ends with
 * STATUS_STACK_BUFFER_OVERRUN (0xC0000409) and the code as the exception's
 * first parameter. */
enum { fast_fail_stack_cookie = 2, fast_fail_range_check = 8, processor_fastfail_available = 23 };

/* Before seeding: a fixed value with a zero byte, so that an unseeded canary
 * still stops a string copy. */
uintptr_t __stack_chk_guard = (uintptr_t)0x2b992ddfa23200ULL;

static int __cdecl seed_stack_guard(void) {
    uintptr_t seed = 0;
    if (!SystemFunction036(&seed, (ULONG)sizeof seed) || seed == 0) {
        /* No random source: what differs between processes and loads. */
        LARGE_INTEGER counter;
        QueryPerformanceCounter(&counter);
        seed = (uintptr_t)counter.QuadPart ^ ((uintptr_t)GetCurrentProcessId() << 32) ^ (uintptr_t)&seed;
    }
    /* The lowest byte zero, as glibc does: a canary that no C string can hold. */
    __stack_chk_guard = seed & ~(uintptr_t)0xff;
    return 0;
}

/* Sorted between the runtime's first initialiser (.CRT$XIA) and the rest. */
__attribute__((section(".CRT$XIB"), used)) static int(__cdecl* const seed_stack_guard_entry)(void) = seed_stack_guard;

/* Ends the process at once: no handler, unwinding or exit code of the process
 * itself runs. Where the processor and system offer the fail-fast interrupt
 * (Windows 8 and later) it is used; otherwise the process is terminated with
 * the same status. */
__attribute__((noreturn)) static void fail_fast(unsigned int code) {
    if (IsProcessorFeaturePresent(processor_fastfail_available)) __asm__ __volatile__("int $0x29" ::"c"(code));
    TerminateProcess(GetCurrentProcess(), (UINT)STATUS_STACK_BUFFER_OVERRUN);
    for (;;) __asm__ __volatile__("ud2");
}

/* Called by a protected function whose canary was overwritten. */
__attribute__((noreturn)) void __stack_chk_fail(void) { fail_fast(fast_fail_stack_cookie); }

/* Called by the fortified string and memory functions on an overflow. */
__attribute__((noreturn)) void __chk_fail(void) { fail_fast(fast_fail_range_check); }

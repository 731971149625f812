# The checked build (preset windows-checked): the same code with run-time
# checks that no release build carries, and every test program run under
# Wine's full heap validation (cmake/wine.cmake, cmake/heap-check-flags).
#
#   -fsanitize=undefined -fsanitize-undefined-trap-on-error
#       undefined behaviour (signed overflow, shifts out of range, misaligned
#       or null accesses, unreachable code reached, ...) executes a trap
#       instruction: the process dies at the fault with an illegal
#       instruction (0xC000001D, seen as status 29 by the Linux side). Trap
#       mode needs no run-time library, which MinGW-w64 does not have.
#   -D_GLIBCXX_ASSERTIONS
#       libstdc++'s precondition checks: operator[] out of range, front() of
#       an empty container, ... print "Assertion '...' failed." and abort
#       (status 3).
#
# Only the project's own code is built this way; GoogleTest keeps its flags,
# and the MSVC-ABI peers (tests/abi) have no C runtime to check.
# Included after GoogleTest and before the project's own folders; the option
# ZV_CHECKED itself is declared in the top-level CMakeLists.txt, since the
# Wine environment depends on it too.
if(ZV_CHECKED)
    add_compile_options(
        "$<$<COMPILE_LANGUAGE:C,CXX>:-fsanitize=undefined;-fsanitize-undefined-trap-on-error>"
        "$<$<COMPILE_LANGUAGE:CXX>:-D_GLIBCXX_ASSERTIONS>")
    # For the few tests whose expectation differs in the checked build (the
    # module's import table).
    add_compile_definitions(ZV_CHECKED_BUILD)
endif()

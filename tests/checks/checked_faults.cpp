// checked_faults.exe: one small deliberate fault per check of the checked
// build, each behind an argument that decides whether it happens, so that
// the same code runs clean with a harmless argument.
//
//   checked_faults heap-overrun <bytes>            writes <bytes> into a 24-byte heap block
//   checked_faults heap-overrun-in-child <bytes>   the same in a child process whose
//                                                  output is captured and dropped
//   checked_faults signed-overflow <value>         adds 1 to an int
//   checked_faults index <position>                reads element <position> of 4
//   checked_faults fortified-copy <bytes>          writes <bytes> into a 24-byte array
//
// Each prints what it computed; the faults are the checks' business.
#include "test_files.h"
#include "test_processes.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

namespace {

constexpr std::size_t block_size = 24;

// The heap block's size is hidden from the compiler, so that the fortified
// memset cannot see the overrun: only the heap check is left to find it.
int heap_overrun(std::size_t bytes) {
    volatile std::size_t hidden_size = block_size;
    auto* block = static_cast<unsigned char*>(std::malloc(hidden_size));
    if (block == nullptr) return 2;
    std::memset(block, 0x5A, bytes);
    std::printf("wrote %zu bytes into a %zu-byte block, first byte %u\n", bytes, block_size, block[0]);
    std::free(block);
    // One more heap call after the free: full validation walks the heap again.
    std::free(std::malloc(block_size));
    return 0;
}

// The child's output goes to a pipe, as it does for every process the tests
// start; only its status comes back here.
int heap_overrun_in_child(const wchar_t* bytes) {
    const zvtest::process_result child = zvtest::run_process(L"\"" + zvtest::program_folder() +
                                                             L"\\checked_faults.exe\" heap-overrun " + bytes);
    std::printf("child exited with %lu, %zu bytes of output dropped\n", child.exit_code, child.output.size());
    return child.exit_code == 0 ? 0 : 2;
}

int signed_overflow(int value) {
    const int next = value + 1;
    std::printf("%d + 1 = %d\n", value, next);
    return 0;
}

int element_at(std::size_t position) {
    const std::vector<int> values{10, 11, 12, 13};
    std::printf("element %zu is %d\n", position, values[position]);
    return 0;
}

// The array's size is known where it is written: the fortified memset
// checks the length against it.
int fortified_copy(std::size_t bytes) {
    unsigned char array[block_size];
    std::memset(array, 0x5A, bytes);
    std::printf("wrote %zu bytes into a %zu-byte array, first byte %u\n", bytes, block_size, array[0]);
    return 0;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) {
        std::fprintf(
            stderr,
            "usage: checked_faults heap-overrun|heap-overrun-in-child|signed-overflow|index|fortified-copy <n>\n");
        return 2;
    }
    const std::wstring fault = argv[1];
    const wchar_t* argument = argv[2];
    if (fault == L"heap-overrun") return heap_overrun(std::wcstoul(argument, nullptr, 10));
    if (fault == L"heap-overrun-in-child") return heap_overrun_in_child(argument);
    if (fault == L"signed-overflow") return signed_overflow(static_cast<int>(std::wcstol(argument, nullptr, 10)));
    if (fault == L"index") return element_at(std::wcstoul(argument, nullptr, 10));
    if (fault == L"fortified-copy") return fortified_copy(std::wcstoul(argument, nullptr, 10));
    std::fprintf(stderr, "checked_faults: unknown fault\n");
    return 2;
}

// Every DLL the build makes, loaded and freed a thousand times in this
// process: the process's committed private memory, thread-local storage
// slots and handles stay where they were, and each FreeLibrary really
// unloads the DLL.
#include "endurance_support.h"

#include "common/text_utils.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>

namespace {

struct project_dll {
    const char* target;
    const char* path; // relative to the bin folder, with '/'
};

const project_dll project_dlls[] = {
#define ENDURANCE_DLL(target, path) {#target, path},
#include "project_dlls.inc"
#undef ENDURANCE_DLL
};

void PrintTo(const project_dll& dll, std::ostream* out) { *out << dll.target; }

std::wstring full_path(const project_dll& dll) {
    std::wstring path = zvtest::program_folder() + L"\\" + orvik::utf8_to_utf16(dll.path);
    for (wchar_t& character : path)
        if (character == L'/') character = L'\\';
    return path;
}

constexpr int warm_up_cycles = 20;
constexpr int measured_cycles = 1000;
// A DLL that kept its C++ runtime's exception pool would leave about 73 KB
// per cycle, some 70 MB over the run.
constexpr std::int64_t allowed_growth = std::int64_t{64} * 1024;

// Loads and frees the DLL `cycles` times; false (with a test failure) when a
// load or a free fails or the DLL stays loaded.
bool load_and_free(const std::wstring& path, int cycles) {
    for (int cycle = 0; cycle < cycles; ++cycle) {
        // As the module loads its collector: a DLL's own imports are found
        // beside it (or in System32).
        const HMODULE module = ::LoadLibraryExW(path.c_str(), nullptr,
                                                LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (module == nullptr) {
            ADD_FAILURE() << "LoadLibraryExW failed with " << ::GetLastError() << " in cycle " << cycle;
            return false;
        }
        if (!::FreeLibrary(module)) {
            ADD_FAILURE() << "FreeLibrary failed with " << ::GetLastError() << " in cycle " << cycle;
            return false;
        }
    }
    HMODULE still_loaded = nullptr;
    if (::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, path.c_str(), &still_loaded)) {
        ADD_FAILURE() << "the DLL is still loaded after its last FreeLibrary";
        return false;
    }
    return true;
}

// The lowest free thread-local storage index: TlsAlloc hands out the lowest
// one, so a slot that a DLL takes and never gives back raises it.
DWORD lowest_free_tls_index() {
    const DWORD index = ::TlsAlloc();
    if (index != TLS_OUT_OF_INDEXES) ::TlsFree(index);
    return index;
}

DWORD handle_count() {
    DWORD count = 0;
    ::GetProcessHandleCount(::GetCurrentProcess(), &count);
    return count;
}

class LoadAndFree : public ::testing::TestWithParam<project_dll> {};

TEST_P(LoadAndFree, AThousandCyclesLeaveNoMemoryBehind) {
    const std::wstring path = full_path(GetParam());
    ASSERT_TRUE(zvtest::file_exists(path)) << GetParam().path;
    // The first loads fill the loader's and the heap's own tables.
    ASSERT_TRUE(load_and_free(path, warm_up_cycles));
    const DWORD tls_before = lowest_free_tls_index();
    const DWORD handles_before = handle_count();
    const std::int64_t before = endurance::private_bytes();
    ASSERT_TRUE(load_and_free(path, measured_cycles));
    const std::int64_t growth = endurance::private_bytes() - before;
    EXPECT_EQ(lowest_free_tls_index(), tls_before) << "thread-local storage slots left behind";
    EXPECT_EQ(handle_count(), handles_before) << "handles left behind";
    std::printf("%s: %d load-and-free cycles grew private memory by %lld bytes\n", GetParam().target, measured_cycles,
                static_cast<long long>(growth));
    RecordProperty("growth_bytes", std::to_string(growth));
    EXPECT_LT(growth, allowed_growth);
}

INSTANTIATE_TEST_SUITE_P(ProjectDlls, LoadAndFree, ::testing::ValuesIn(project_dlls),
                         [](const ::testing::TestParamInfo<project_dll>& test) {
                             return std::string(test.param.target);
                         });

} // namespace

// Every DLL the build makes, loaded and freed a thousand times in this
// process: the process's committed private memory, thread-local storage
// slots and handles stay where they were, and each FreeLibrary really
// unloads the DLL; while loaded, a DLL holds no handle.
#include "endurance_support.h"

#include "common/text_utils.h"
#include "orvik/win/win_resource.h"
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

// The process's handle count (Windows; Wine answers 0) ...
DWORD handle_count() {
    DWORD count = 0;
    ::GetProcessHandleCount(::GetCurrentProcess(), &count);
    return count;
}

// ... and the value of the next handle it is given: Wine hands out the lowest
// free one, so a handle that a DLL holds changes it.
HANDLE next_handle() {
    const orvik::win::unique_handle probe(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    return probe.get();
}

class LoadAndFree : public ::testing::TestWithParam<project_dll> {};

TEST_P(LoadAndFree, AThousandCyclesLeaveNoMemoryBehind) {
    const std::wstring path = full_path(GetParam());
    ASSERT_TRUE(zvtest::file_exists(path)) << GetParam().path;
    // The first loads fill the loader's and the heap's own tables.
    ASSERT_TRUE(load_and_free(path, warm_up_cycles));
    const DWORD tls_before = lowest_free_tls_index();
    const DWORD handles_before = handle_count();
    const HANDLE next_handle_before = next_handle();
    const std::int64_t before = endurance::private_bytes();
    ASSERT_TRUE(load_and_free(path, measured_cycles));
    const std::int64_t growth = endurance::private_bytes() - before;
    EXPECT_EQ(lowest_free_tls_index(), tls_before) << "thread-local storage slots left behind";
    EXPECT_EQ(handle_count(), handles_before) << "handles left behind";
    EXPECT_EQ(next_handle(), next_handle_before) << "handles left behind";
    std::printf("%s: %d load-and-free cycles grew private memory by %lld bytes\n", GetParam().target, measured_cycles,
                static_cast<long long>(growth));
    RecordProperty("growth_bytes", std::to_string(growth));
    EXPECT_LT(growth, allowed_growth);
}

// Loading creates no kernel object that lives while the DLL is loaded: the
// C++ runtime's mutexes own none (a semaphore per DLL load was a round trip to
// the Wine server at each load and another at each free).
TEST_P(LoadAndFree, ALoadedDllHoldsNoHandle) {
    const std::wstring path = full_path(GetParam());
    ASSERT_TRUE(zvtest::file_exists(path)) << GetParam().path;
    ASSERT_TRUE(load_and_free(path, 1));
    const DWORD handles_before = handle_count();
    const HANDLE next_handle_before = next_handle();
    const HMODULE module = ::LoadLibraryExW(path.c_str(), nullptr,
                                            LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    ASSERT_NE(module, nullptr) << "LoadLibraryExW failed with " << ::GetLastError();
    const DWORD handles_loaded = handle_count();
    const HANDLE next_handle_loaded = next_handle();
    ASSERT_TRUE(::FreeLibrary(module));
    EXPECT_EQ(handles_loaded, handles_before);
    EXPECT_EQ(next_handle_loaded, next_handle_before);
}

INSTANTIATE_TEST_SUITE_P(ProjectDlls, LoadAndFree, ::testing::ValuesIn(project_dlls),
                         [](const ::testing::TestParamInfo<project_dll>& test) {
                             return std::string(test.param.target);
                         });

} // namespace

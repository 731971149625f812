// The resource guards: a failed call's last-error value (and errno, for a
// stream) is still there for the caller after a guard closes on the way out.
#include "orvik/win/win_resource.h"

#include <gtest/gtest.h>

#include <io.h>

#include <cerrno>
#include <string>
#include <utility>

namespace {

// A call that fails the way the product's calls do, leaving `expected` as the
// thread's last-error value.
constexpr DWORD expected = ERROR_PATH_NOT_FOUND;
void fail_a_call() {
    const orvik::win::unique_hfile missing(::CreateFileW(L"C:\\zv-no-such-folder\\none.txt", GENERIC_READ, 0, nullptr,
                                                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_FALSE(missing);
    ASSERT_EQ(::GetLastError(), expected);
}

HANDLE new_event() {
    HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    EXPECT_NE(event, nullptr) << ::GetLastError();
    return event;
}

TEST(LastErrorKeeper, PutsBackTheValueOfItsStart) {
    ::SetLastError(expected);
    {
        const orvik::win::last_error_keeper keep;
        ::SetLastError(ERROR_INVALID_HANDLE);
    }
    EXPECT_EQ(::GetLastError(), expected);
}

// Closes that themselves fail and set the last-error value (a handle closed
// behind the guard's back, a module pointer that names no module, a stream
// whose file handle is gone). Unguarded, each would leave its own error.
TEST(ResourceGuards, AFailedCloseLeavesTheCallersError) {
    {
        HANDLE event = new_event();
        ASSERT_TRUE(::CloseHandle(event));
        orvik::win::unique_handle stale(event);
        fail_a_call();
    }
    EXPECT_EQ(::GetLastError(), expected) << "handle";

    {
        static int not_a_module = 0;
        const orvik::win::unique_hmodule module(reinterpret_cast<HMODULE>(&not_a_module));
        fail_a_call();
    }
    EXPECT_EQ(::GetLastError(), expected) << "module";

    {
        const std::wstring path = L"zv_guard_stream.txt";
        orvik::win::unique_file file(::_wfopen(path.c_str(), L"w"));
        ASSERT_TRUE(file) << errno;
        ASSERT_GE(std::fputs("unflushed", file.get()), 0);
        ASSERT_TRUE(::CloseHandle(reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(file.get())))));
        fail_a_call();
        errno = ENOENT;
        file.reset();
        EXPECT_EQ(errno, ENOENT) << "stream";
        ::DeleteFileW(path.c_str());
    }
    EXPECT_EQ(::GetLastError(), expected) << "stream";
}

// Ordinary closes of real resources, one of each closer, on a failure path.
TEST(ResourceGuards, EveryCloserKeepsTheError) {
    {
        const orvik::win::unique_handle event(new_event());
        fail_a_call();
    }
    EXPECT_EQ(::GetLastError(), expected) << "handle";

    {
        const orvik::win::unique_hmodule module(
            ::LoadLibraryExW(L"version.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
        ASSERT_TRUE(module) << ::GetLastError();
        fail_a_call();
    }
    EXPECT_EQ(::GetLastError(), expected) << "module";

    {
        HKEY raw = nullptr;
        ASSERT_EQ(::RegOpenKeyExW(HKEY_CURRENT_USER, L"Software", 0, KEY_READ, &raw), ERROR_SUCCESS);
        const orvik::win::unique_hkey key(raw);
        fail_a_call();
    }
    EXPECT_EQ(::GetLastError(), expected) << "key";

    {
        const orvik::win::unique_cotaskmem<void> memory(::CoTaskMemAlloc(64));
        ASSERT_TRUE(memory);
        fail_a_call();
    }
    EXPECT_EQ(::GetLastError(), expected) << "CoTaskMem";

    {
        const orvik::win::unique_local<void> memory(::LocalAlloc(LMEM_FIXED, 64));
        ASSERT_TRUE(memory);
        fail_a_call();
    }
    EXPECT_EQ(::GetLastError(), expected) << "Local";

    {
        const orvik::win::unique_file file(::_wfopen(L"NUL", L"w"));
        ASSERT_TRUE(file) << errno;
        fail_a_call();
    }
    EXPECT_EQ(::GetLastError(), expected) << "stream";
}

// A handle given up by assignment is closed there, with the error kept too.
TEST(ResourceGuards, AssignmentClosesAndKeepsTheError) {
    HANDLE event = new_event();
    ASSERT_TRUE(::CloseHandle(event));
    orvik::win::unique_handle stale(event);
    fail_a_call();
    stale = orvik::win::unique_handle();
    EXPECT_EQ(::GetLastError(), expected);
    EXPECT_FALSE(stale);
}

} // namespace

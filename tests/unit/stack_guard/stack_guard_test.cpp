// A protected function that overruns its stack array ends the process with
// STATUS_STACK_BUFFER_OVERRUN, and the canary it compares has been seeded.
#include "test_files.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstddef>
#include <cstdint>

namespace {

using fill_fn = std::size_t (*)(std::size_t);
using guard_fn = std::uintptr_t (*)();

constexpr DWORD stack_buffer_overrun = 0xC0000409;
// The value the canary holds until its initialiser has run.
constexpr std::uintptr_t unseeded_guard = 0x2b992ddfa23200ULL;

class StackGuard : public ::testing::Test {
protected:
    void SetUp() override {
        const std::wstring path = zvtest::program_folder() + L"\\stack_overrun_module.dll";
        module_ = ::LoadLibraryExW(path.c_str(), nullptr,
                                   LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
        ASSERT_NE(module_, nullptr) << "error " << ::GetLastError();
        fill_ = reinterpret_cast<fill_fn>(reinterpret_cast<void*>(::GetProcAddress(module_, "overrun_fill")));
        guard_ = reinterpret_cast<guard_fn>(reinterpret_cast<void*>(::GetProcAddress(module_, "overrun_guard_value")));
        ASSERT_NE(fill_, nullptr);
        ASSERT_NE(guard_, nullptr);
    }
    void TearDown() override {
        if (module_ != nullptr) ::FreeLibrary(module_);
    }

    HMODULE module_ = nullptr;
    fill_fn fill_ = nullptr;
    guard_fn guard_ = nullptr;
};

TEST_F(StackGuard, CanaryIsSeededWhenTheDllLoads) {
    const std::uintptr_t guard = guard_();
    EXPECT_NE(guard, unseeded_guard);
    EXPECT_NE(guard, 0U);
    // The lowest byte is zero, so that no C string copy can reproduce it.
    EXPECT_EQ(guard & 0xffU, 0U);
    // Writing within the array leaves the process running.
    EXPECT_EQ(fill_(16), static_cast<std::size_t>('x'));
}

TEST_F(StackGuard, OverrunEndsTheProcessAsFailFast) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(fill_(64), ::testing::ExitedWithCode(static_cast<int>(stack_buffer_overrun)), "");
}

} // namespace

// The error category of Windows error codes.
#include "common/win_error.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <system_error>

namespace {

using winapi::details::make_win_error;
using winapi::details::win_error;

// Checks the error category for Windows codes: its one instance, its message text against what
// FormatMessageA delivers, and how codes and conditions built on it compare.
TEST(WinErrorCategory, NameAndSingleInstance) {
    EXPECT_STREQ(win_error().name(), "win_error");
    // Categories are compared by address, so with a second instance equal codes would differ.
    EXPECT_EQ(&win_error(), &win_error());
}

TEST(WinErrorCategory, MessageIsTheSystemTextWithItsLineEnd) {
    const std::string text = win_error().message(ERROR_FILE_NOT_FOUND);
    ASSERT_GE(text.size(), 2u);
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(text.find("unknown error"), std::string::npos);
    // The text is the one the system delivers for the code, untrimmed.
    char expected[32767];
    const DWORD length = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                          ERROR_FILE_NOT_FOUND, 0, expected, sizeof expected, nullptr);
    EXPECT_EQ(text, std::string(expected, length));
}

TEST(WinErrorCategory, MessageOfACodeWithoutSystemText) {
    // The code is printed as unsigned 32 bits, so -1 appears as 4294967295.
    EXPECT_EQ(win_error().message(-1), "unknown error 4294967295");
    EXPECT_EQ(win_error().message(0x2000FFFF), "unknown error 536936447");
}

TEST(WinErrorCategory, CodesCompareByValueAndCategory) {
    EXPECT_EQ(make_win_error(5), std::error_code(5, win_error()));
    EXPECT_NE(make_win_error(5), make_win_error(6));
    EXPECT_NE(make_win_error(5), std::error_code(5, std::system_category()));
    // A default error_code belongs to the system category, so even value 0 differs.
    EXPECT_NE(make_win_error(0), std::error_code());
    EXPECT_EQ(make_win_error(0xFFFFFFFFul).value(), -1);

    // The condition keeps the code and this category instead of mapping to a generic one, so the
    // generic condition with the same number is not equivalent.
    const std::error_condition condition = win_error().default_error_condition(1630);
    EXPECT_EQ(condition.value(), 1630);
    EXPECT_EQ(&condition.category(), &win_error());
    EXPECT_TRUE(win_error().equivalent(1630, condition));
    EXPECT_FALSE(win_error().equivalent(1630, std::error_condition(1630, std::generic_category())));
}

} // namespace

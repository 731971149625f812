// orvik::istring as a peer module sees it: through its table of virtual operations.
#include "orvik/istring.h"
#include "test_slots.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <new>

namespace {

using zvtest::slot_of;

TEST(Istring, StartsEmptyAndNullAssignsEmptyText) {
    orvik::istring text;
    EXPECT_TRUE(text.empty());
    EXPECT_STREQ(text.c_str(), L"");
    text.assign(L"value");
    EXPECT_FALSE(text.empty());
    EXPECT_STREQ(text.c_str(), L"value");
    text.assign(nullptr);
    EXPECT_TRUE(text.empty());
    ASSERT_NE(text.c_str(), nullptr);
    EXPECT_STREQ(text.c_str(), L"");
}

TEST(Istring, SlotsOneToThreeAreEmptyCStrAssign) {
    orvik::istring text;
    const auto empty = slot_of<bool (*)(const void*)>(&text, orvik::istring::slot_empty);
    const auto c_str = slot_of<const wchar_t* (*)(const void*)>(&text, orvik::istring::slot_c_str);
    EXPECT_EQ(orvik::istring::slot_empty, 1u);
    EXPECT_EQ(orvik::istring::slot_c_str, 2u);
    EXPECT_EQ(orvik::istring::slot_assign, 3u);

    EXPECT_TRUE(empty(&text));
    zvtest::assign_by_slot(&text, L"caf\u00e9 C:\\ProgramData");
    EXPECT_FALSE(empty(&text));
    EXPECT_STREQ(c_str(&text), L"caf\u00e9 C:\\ProgramData");
    EXPECT_STREQ(text.c_str(), L"caf\u00e9 C:\\ProgramData");
    zvtest::assign_by_slot(&text, nullptr);
    EXPECT_TRUE(empty(&text));
    EXPECT_STREQ(c_str(&text), L"");
}

TEST(Istring, SlotZeroDestroysAndFreesOnRequest) {
    // Flag 0: the object is destroyed in place and its storage stays the caller's.
    alignas(orvik::istring) unsigned char storage[sizeof(orvik::istring)];
    auto* placed = new (storage) orvik::istring;
    placed->assign(std::wstring(200, L'x').c_str()); // heap text that the destructor must release
    const auto destroy = slot_of<void* (*)(void*, unsigned int)>(placed, orvik::istring::slot_destroy);
    EXPECT_EQ(destroy(placed, 0), static_cast<void*>(storage));

    // Flag 1: the object is freed too (a leak or double free would show under a checked heap).
    auto* owned = new orvik::istring;
    owned->assign(L"owned");
    const auto destroy_owned = slot_of<void* (*)(void*, unsigned int)>(owned, orvik::istring::slot_destroy);
    EXPECT_EQ(destroy_owned(owned, 1), static_cast<void*>(owned));
}

} // namespace

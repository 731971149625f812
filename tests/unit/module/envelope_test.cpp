// The event envelope: descriptor, registry strings, field order, library path.
#include "zephal/zvzph.dll/event_envelope.h"
#include "zephal/zvzph.dll/registry_values.h"
#include "test_registry.h"
#include "common/text_utils.h"
#include "common/win_error.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The version is compared as text, the name with the buffer of the local string, which therefore
// sits in a named variable that outlives the descriptor.
TEST(EventDescriptor, CarriesSchemaAndName) {
    const std::wstring name = L"m_feature_opened";
    const qelvo::event_descriptor d = make_event_descriptor(name);
    EXPECT_EQ(d.size, 32u);
    EXPECT_STREQ(d.version, L"1.0");
    EXPECT_EQ(d.name, name.c_str());
    EXPECT_EQ(d.reserved, 0u);
}

class RegistryString : public ::testing::Test {
protected:
    // Empty text alone is ambiguous: a missing key, a wrong type and an empty string value give
    // the same L"". The tests therefore check `error` beside the text.
    std::wstring read(const wchar_t* value, std::error_code& error) {
        return read_reg_string(HKEY_LOCAL_MACHINE, product_key, value, error);
    }
    // GoogleTest builds a new fixture object for each TEST_F, so this member is set up before a
    // test's body and torn down after it. The first test below expects no key, while the others
    // write under the same product_key.
    zvtest::scoped_hklm_override hklm_;
};

TEST_F(RegistryString, NoKeyReadsEmptyWithTheRegistryStatus) {
    std::error_code error;
    EXPECT_EQ(read(L"sensor_name", error), L"");
    EXPECT_EQ(error, winapi::details::make_win_error(ERROR_FILE_NOT_FOUND));
}

TEST_F(RegistryString, StringValueReadsWholeWithoutTerminator) {
    zvtest::set_reg_string(HKEY_LOCAL_MACHINE, product_key, L"anon_id", L"0f3c-\u00e9\u4e2d");
    std::error_code error;
    const std::wstring text = read(L"anon_id", error);
    EXPECT_EQ(text, L"0f3c-\u00e9\u4e2d");
    // Five ASCII characters and two others of one UTF-16 unit apiece make 7; a terminator counted
    // into the text would make 8.
    EXPECT_EQ(text.size(), 7u);
    EXPECT_FALSE(error);
}

TEST_F(RegistryString, DwordIsRejected) {
    zvtest::set_reg_dword(HKEY_LOCAL_MACHINE, product_key, L"sensor_name", 5);
    std::error_code error;
    EXPECT_EQ(read(L"sensor_name", error), L"");
    EXPECT_EQ(error.category(), winapi::details::win_error());
    EXPECT_EQ(error.value(), static_cast<int>(ERROR_UNSUPPORTED_TYPE));
}

TEST_F(RegistryString, ExpandableStringArrivesExpanded) {
    ::SetEnvironmentVariableW(L"ZV_TEST_SENSOR", L"lab-7");
    // REG_EXPAND_SZ marks the text between percent signs for expansion, so the variable has to be
    // set in this process before the read.
    zvtest::set_reg_string(HKEY_LOCAL_MACHINE, product_key, L"sensor_name", L"s-%ZV_TEST_SENSOR%", REG_EXPAND_SZ);
    std::error_code error;
    EXPECT_EQ(read(L"sensor_name", error), L"s-lab-7");
    EXPECT_FALSE(error);
}

TEST_F(RegistryString, TerminatorOnlyAndZeroSizeReadEmpty) {
    const wchar_t terminator = L'\0';
    // Two bytes are a single wchar_t, the terminator itself. The other value holds no bytes, so
    // there is no last character to inspect or strip.
    zvtest::set_reg_binary(HKEY_LOCAL_MACHINE, product_key, L"two", &terminator, 2, REG_SZ);
    zvtest::set_reg_binary(HKEY_LOCAL_MACHINE, product_key, L"zero", nullptr, 0, REG_SZ);
    std::error_code error;
    EXPECT_EQ(read(L"two", error), L"");
    EXPECT_FALSE(error);
    EXPECT_EQ(read(L"zero", error), L"");
    EXPECT_FALSE(error);
}

// Values stored without their terminator, of odd or even size: the text is
// every whole character the value holds, and a half character is dropped.
TEST_F(RegistryString, UnterminatedValueKeepsEveryWholeCharacter) {
    const struct {
        const char* what;
        std::vector<char> bytes;
        std::wstring expected;
    } cases[] = {
        {"odd size: one character and half of another", {'A', 0, 'B'}, L"A"},
        {"even size: two characters", {'A', 0, 'B', 0}, L"AB"},
        {"odd size: two characters and half of a third", {'A', 0, 'B', 0, 'C'}, L"AB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one value name, so after a failed write the bytes of the case before
        // would be read. Three bytes give 3 / 2 = 1 whole character, five give 2.
        ASSERT_EQ(zvtest::set_reg_binary(HKEY_LOCAL_MACHINE, product_key, L"odd", c.bytes.data(),
                                         static_cast<DWORD>(c.bytes.size()), REG_SZ),
                  ERROR_SUCCESS);
        std::error_code error;
        EXPECT_EQ(read(L"odd", error), c.expected);
        EXPECT_FALSE(error) << error.value();
    }
}

// "Z" (0x5A) sorts before "a" (0x61), the prefix "al" before "alpha", and 0xE9 after "z" (0x7A).
// U+FF21 separates unsigned from signed comparison: as a signed 16-bit number it is negative and
// would come first.
TEST(EventFields, OrderByUnsignedCodeUnits) {
    event_fields fields;
    for (const wchar_t* key :
         {L"update_type", L"error_code", L"update_ring", L"alpha", L"Zeta", L"al", L"\u00e9t\u00e9", L"\uff21", L"z"})
        fields[key] = L"v";
    std::vector<std::wstring> order;
    for (const auto& [key, value] : fields) order.push_back(key);
    EXPECT_EQ(order, (std::vector<std::wstring>{L"Zeta", L"al", L"alpha", L"error_code", L"update_ring", L"update_type",
                                                L"z", L"\u00e9t\u00e9", L"\uff21"}));
}

TEST(LibraryPath, IsBesideTheHostExecutable) {
    const std::wstring exe = orvik::module_path(nullptr);
    ASSERT_FALSE(exe.empty());
    EXPECT_EQ(qelvo_library_path(), orvik::directory_part(exe) + L"\\qelvo.dll");
    EXPECT_EQ(qelvo_library_path(L"C:\\Apps\\Host\\host.exe"), L"C:\\Apps\\Host\\qelvo.dll");
    // A host path that could not be read: no path, not "\qelvo.dll" at the drive's root.
    EXPECT_EQ(qelvo_library_path(L""), L"");
}

} // namespace

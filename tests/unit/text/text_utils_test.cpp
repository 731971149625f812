// Module paths, path pieces, UTF-8 conversion and the leading decimal number.
#include "common/text_utils.h"
#include "test_files.h"
#include "test_text.h"
#include "orvik/win/win_resource.h"

#include <gtest/gtest.h>

#include <climits>
#include <cwctype>
#include <functional>
#include <optional>
#include <sstream>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Checks the text helpers against tables of expected results and against the Windows calls that do
// the same work. The tables cover splitting a path and finding the first occurrence of each text.
// UTF-8 decoding is compared with MultiByteToWideChar on sequences placed at many offsets, and
// module paths with GetModuleFileNameW or with the path of a DLL copied to a chosen length. The
// parameterised tests take their cases from the suites instantiated below them.
struct path_case {
    const wchar_t* path;
    const wchar_t* base;
    const wchar_t* directory;
};

// googletest finds this overload by argument-dependent lookup; without it a failing case would be
// printed as the raw bytes of the struct.
void PrintTo(const path_case& c, std::ostream* out) { *out << '"' << orvik::utf16_to_utf8(c.path) << '"'; }

class PathPieces : public ::testing::TestWithParam<path_case> {};

TEST_P(PathPieces, BaseNameAndDirectoryPart) {
    const path_case& c = GetParam();
    EXPECT_EQ(orvik::base_name(c.path), c.base) << orvik::utf16_to_utf8(c.path);
    EXPECT_EQ(orvik::directory_part(c.path), c.directory) << orvik::utf16_to_utf8(c.path);
}

// The cut is at the last backslash, slash or colon. A slash or backslash belongs to neither piece,
// but a colon stays with the directory: "C:file.dll" gives "C:" and "a/b:c" gives "a/b:", while
// "dir/sub\name.txt" gives "dir/sub".
INSTANTIATE_TEST_SUITE_P(
    Table, PathPieces,
    ::testing::Values(path_case{L"C:\\dir\\file.dll", L"file.dll", L"C:\\dir"},
                      path_case{L"file.dll", L"file.dll", L""}, path_case{L"C:file.dll", L"file.dll", L"C:"},
                      path_case{L"C:\\dir\\", L"", L"C:\\dir"},
                      path_case{L"C:\\Program Files\\Product\\host.exe", L"host.exe", L"C:\\Program Files\\Product"},
                      path_case{L"C:host.exe", L"host.exe", L"C:"}, path_case{L"a/b:c", L"c", L"a/b:"},
                      path_case{L"dir/sub\\name.txt", L"name.txt", L"dir/sub"}, path_case{L"\\file", L"file", L""},
                      path_case{L"/", L"", L""}, path_case{L"C:", L"", L"C:"}, path_case{L"", L"", L""}),
    [](const ::testing::TestParamInfo<path_case>& test) { return "Case" + std::to_string(test.index); });

struct occurrence_case {
    const char* what;
    std::vector<std::wstring_view> texts;
    // Positions in `texts`, not the texts themselves, in ascending order.
    std::vector<std::size_t> first;
};

void PrintTo(const occurrence_case& c, std::ostream* out) { *out << c.what; }

class FirstOccurrences : public ::testing::TestWithParam<occurrence_case> {};

TEST_P(FirstOccurrences, EachTextOnceInOrderOfFirstOccurrence) {
    EXPECT_EQ(orvik::first_occurrences(GetParam().texts), GetParam().first);
}

using namespace std::string_view_literals;

// Texts are compared by length and code units. In the NUL case the lengths are 3, 1, 3 and 2; only
// the third repeats an earlier text, so the result is 0, 1, 3. The sv suffix is needed there, as a
// plain literal would end at its first NUL.
INSTANTIATE_TEST_SUITE_P(
    Table, FirstOccurrences,
    ::testing::Values(
        occurrence_case{"none", {}, {}}, occurrence_case{"one", {L"Alpha"}, {0}},
        occurrence_case{"repeats", {L"Alpha", L"Beta", L"Alpha", L"Beta", L"Beta"}, {0, 1}},
        occurrence_case{"first order not sorted order", {L"b", L"a", L"b", L"c", L"a"}, {0, 1, 3}},
        occurrence_case{"letter case differs", {L"Alpha", L"alpha", L"ALPHA", L"alpha", L"Alpha"}, {0, 1, 2}},
        occurrence_case{"prefixes", {L"ab", L"a", L"abc", L"a", L"ab"}, {0, 1, 2}},
        occurrence_case{"empty text", {L"", L"x", L""}, {0, 1}},
        occurrence_case{"length with a NUL", {L"a\0b"sv, L"a", L"a\0b"sv, L"a\0"sv}, {0, 1, 3}},
        occurrence_case{"no normalisation", {L"\u00e9", L"e\u0301", L"\uff21", L"A", L"\u00e9"}, {0, 1, 2, 3}}),
    [](const ::testing::TestParamInfo<occurrence_case>& test) { return zvtest::case_name(test.param.what); });

// Texts chosen so that std::hash gives all of them one value (the last four
// units solved for it): still told apart by their code units.
TEST(FirstOccurrences, TextsOfOneHashValueAreStillToldApart) {
    const std::vector<std::wstring_view> texts = {
        L"Gamma.Tr0000\u0887\u5dd3\u9390\uc174", L"Alpha.Tr0000\u0889\u77f5\u2163\uf20b",
        L"alpha.Tr0001\u88c3\u166e\u4b6e\u1a0b", L"Gamma.Tr0000\u0887\u5dd3\u9390\uc174",
        L"Beta..Tr0001\ub729\ue4bc\ufa3b\u9151", L"Alpha.Tr0000\u0889\u77f5\u2163\uf20b",
    };
    // The texts collide only under the hash function they were solved for, so this precondition is
    // checked first; with another one the test would no longer exercise a collision.
    for (const std::wstring_view text : texts)
        ASSERT_EQ(std::hash<std::wstring_view>{}(text), std::hash<std::wstring_view>{}(texts[0]));
    // Text 3 repeats text 0 and text 5 repeats text 1, which leaves 0, 1, 2 and 4.
    EXPECT_EQ(orvik::first_occurrences(texts), (std::vector<std::size_t>{0, 1, 2, 4}));
}

TEST(Utf8ToUtf16, ConvertsAndReplacesInvalidBytes) {
    EXPECT_EQ(orvik::utf8_to_utf16("\xC3\xA9"), std::wstring(1, L'\u00E9'));
    EXPECT_EQ(orvik::utf8_to_utf16("\xFF"), std::wstring(1, L'\uFFFD'));
    // The literal is split because a hex escape takes every hex digit that follows, and "b" would
    // be read as part of it.
    EXPECT_EQ(orvik::utf8_to_utf16("a\xFF"
                                   "b"),
              std::wstring(L"a\uFFFDb"));
    // U+1F600 less 0x10000 is 0xF600; its upper ten bits, 0x3D, give D83D and its lower ten,
    // 0x200, give DE00.
    EXPECT_EQ(orvik::utf8_to_utf16("\xF0\x9F\x98\x80"), std::wstring(L"\xD83D\xDE00"));
    EXPECT_EQ(orvik::utf8_to_utf16("plain"), L"plain");
    EXPECT_EQ(orvik::utf8_to_utf16(""), L"");
}

TEST(Utf8ToUtf16, EmbeddedNulEndsTheResult) {
    EXPECT_EQ(orvik::utf8_to_utf16(std::string_view("ab\0cd", 5)), L"ab");
    EXPECT_EQ(orvik::utf8_to_utf16(std::string_view("\0x", 2)), L"");
}

// What the platform makes of the bytes, cut at the first NUL: the conversion
// must agree with it on every input, whichever way it decodes.
std::wstring platform_utf16(std::string_view text) {
    // MultiByteToWideChar fails on a source length of 0, so empty text is answered here.
    if (text.empty()) return {};
    // One unit per byte is enough: a four-byte sequence becomes two units, and shorter ones become
    // one.
    std::wstring out(text.size(), L'\0');
    // Without MB_ERR_INVALID_CHARS the call puts U+FFFD in place of invalid bytes instead of
    // failing.
    const int converted = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(),
                                                static_cast<int>(out.size()));
    out.resize(converted > 0 ? static_cast<std::size_t>(converted) : 0);
    return out.substr(0, out.find(L'\0'));
}

TEST(Utf8ToUtf16, AgreesWithThePlatformAroundEverySequenceBoundary) {
    // Well-formed sequences of each length, and the ill-formed shapes next to
    // them: overlong forms, surrogates, beyond U+10FFFF, stray and missing
    // trail bytes.
    const std::string_view sequences[] = {"\x7F",
                                          "\xC2\x80",
                                          "\xDF\xBF",
                                          "\xE0\xA0\x80",
                                          "\xED\x9F\xBF",
                                          "\xEE\x80\x80",
                                          "\xEF\xBF\xBF",
                                          "\xF0\x90\x80\x80",
                                          "\xF4\x8F\xBF\xBF",
                                          "\xC0\x80",
                                          "\xC1\xBF",
                                          "\xE0\x9F\xBF",
                                          "\xED\xA0\x80",
                                          "\xED\xBF\xBF",
                                          "\xF0\x8F\xBF\xBF",
                                          "\xF4\x90\x80\x80",
                                          "\xF5\x80\x80\x80",
                                          "\x80",
                                          "\xBF",
                                          "\xC3",
                                          "\xE2\x82",
                                          "\xF0\x9F\x98",
                                          "\xC3\x28",
                                          "\xE2\x28\xA1",
                                          std::string_view("\0", 1)};
    // Each sequence after runs of ASCII that end on and beside the boundaries
    // of eight bytes, and before more text.
    for (const std::string_view sequence : sequences) {
        // Leads 0 to 17 reach past offsets 8 and 16. With a lead of 6, for example, a four-byte
        // sequence fills offsets 6 to 9 and straddles the first boundary.
        for (std::size_t lead = 0; lead <= 17; ++lead) {
            std::string text(lead, 'a');
            text.append(sequence);
            // The ASCII "t" comes right after the sequence, so one that lacks trail bytes stays
            // incomplete; the later two-byte character shows that decoding recovers.
            text.append("tail \xC3\xA9 more");
            SCOPED_TRACE(::testing::Message()
                         << "lead " << lead << ", sequence " << ::testing::PrintToString(sequence));
            EXPECT_EQ(orvik::utf8_to_utf16(text), platform_utf16(text));
        }
    }
}

TEST(Utf16ToUtf8, ConvertsAndReplacesLoneSurrogates) {
    EXPECT_EQ(orvik::utf16_to_utf8(std::wstring(1, L'\u00E9')), "\xC3\xA9");
    EXPECT_EQ(orvik::utf16_to_utf8(L"\xD83D\xDE00"), "\xF0\x9F\x98\x80");
    EXPECT_EQ(orvik::utf16_to_utf8(std::wstring(1, wchar_t(0xD800)) + L"x"), "\xEF\xBF\xBDx");
    // Unlike the other direction, an embedded NUL does not end the result here.
    EXPECT_EQ(orvik::utf16_to_utf8(std::wstring_view(L"a\0b", 3)), std::string("a\0b", 3));
    EXPECT_EQ(orvik::utf16_to_utf8(L""), "");
}

TEST(ModulePath, ExecutablePathIsWhole) {
    wchar_t expected[32768];
    const DWORD length = ::GetModuleFileNameW(nullptr, expected, 32768);
    ASSERT_GT(length, 0u);
    EXPECT_EQ(orvik::module_path(nullptr), std::wstring(expected, length));
    // Linked into this program, this_module() is the program itself.
    EXPECT_EQ(orvik::module_path(orvik::this_module()), std::wstring(expected, length));
}

TEST(ModulePath, UnknownModuleGivesEmptyPath) {
    // An address that is no module's base.
    static int not_a_module = 0;
    EXPECT_EQ(orvik::module_path(reinterpret_cast<HMODULE>(&not_a_module)), L"");
}

// A copy of the tiny module whose path has exactly the given length: 259 fits
// the first buffer with its terminator, 260 and 300 need the second (520
// characters), 700 a third.
class LongModulePath : public ::testing::TestWithParam<std::size_t> {};

TEST_P(LongModulePath, IsReturnedWhole) {
    const std::size_t wanted = GetParam();
    zvtest::scratch_folder scratch;
    std::wstring folder = scratch.path();
    // Folders of 100 characters, then a file name that makes up the rest.
    while (folder.size() + 101 + 50 < wanted) {
        // Each pass adds 101 characters and creates one level, because CreateDirectoryW does not
        // create missing parents.
        folder += L"\\" + std::wstring(100, L'd');
        ASSERT_TRUE(::CreateDirectoryW(folder.c_str(), nullptr)) << ::GetLastError();
    }
    // The 1 is the separator. With a scratch path of 60 and 700 wanted, five folders bring it to
    // 565, and the name takes the remaining 134: 130 letters and ".dll". The loop leaves at most
    // 150 for the name, within the 255 allowed for one component.
    const std::size_t name_length = wanted - folder.size() - 1;
    ASSERT_GT(name_length, 5u);
    const std::wstring copy = folder + L"\\" + std::wstring(name_length - 4, L'm') + L".dll";
    ASSERT_EQ(copy.size(), wanted);
    ASSERT_TRUE(::CopyFileW((zvtest::program_folder() + L"\\text_tiny_module.dll").c_str(), copy.c_str(), FALSE))
        << ::GetLastError();
    // Declared after `scratch`, so it is destroyed first; Windows does not delete the file of a
    // DLL that is still loaded.
    orvik::win::unique_hmodule module(::LoadLibraryW(copy.c_str()));
    ASSERT_NE(module, nullptr) << ::GetLastError();
    EXPECT_EQ(orvik::module_path(module.get()), copy);
}

// 520 is an edge as well: the characters alone fill the second buffer and leave no room for the
// terminator.
INSTANTIATE_TEST_SUITE_P(Lengths, LongModulePath, ::testing::Values(259, 260, 300, 520, 700));

// The switch words' rule. The cases that start with white space are also read
// by a wide input stream, whose rule the module's parser replaces.
struct number_case {
    const wchar_t* text;
    std::optional<int> value;
    bool starts_with_space;
};

void PrintTo(const number_case& c, std::ostream* out) { *out << '"' << orvik::utf16_to_utf8(c.text) << '"'; }

std::optional<int> read_by_stream(const wchar_t* text) {
    std::wistringstream stream(text);
    int number = 0;
    stream >> number;
    if (stream.fail()) return std::nullopt;
    return number;
}

class LeadingInt : public ::testing::TestWithParam<number_case> {};

TEST_P(LeadingInt, ReadsTheNumberAtTheStart) {
    const number_case& c = GetParam();
    EXPECT_EQ(orvik::leading_int(c.text), c.value);
    if (c.starts_with_space) {
        EXPECT_EQ(read_by_stream(c.text), c.value) << "a wide input stream reads it otherwise";
    }
}

constexpr std::nullopt_t none = std::nullopt;

INSTANTIATE_TEST_SUITE_P(
    Table, LeadingInt,
    ::testing::Values(number_case{L" 6", 6, true}, number_case{L"5 on", 5, false}, number_case{L"-1", -1, false},
                      number_case{L"on", none, false}, number_case{L"+7", 7, false}, number_case{L"007", 7, false},
                      number_case{L"2147483648", none, false}, number_case{L"-2147483649", none, false},
                      number_case{L"-2147483648", INT_MIN, false}, number_case{L"", none, false},
                      number_case{L"  ", none, true}, number_case{L"+", none, false}, number_case{L"-", none, false},
                      number_case{L"- 5", none, false}, number_case{L"0x10", 0, false},
                      number_case{L"\uFF11\uFF12", none, false}, number_case{L"\t5", 5, true},
                      number_case{L"\v5", 5, true}),
    [](const ::testing::TestParamInfo<number_case>& test) { return "Case" + std::to_string(test.index); });

// Every character that the C runtime counts as white space is skipped, and no
// other, as a wide input stream does.
TEST(LeadingIntSpace, SkipsWhatIswspaceAccepts) {
    int spaces = 0;
    for (unsigned code = 1; code <= 0xFFFF; ++code) {
        const wchar_t text[] = {static_cast<wchar_t>(code), L'5', L'\0'};
        const bool space = std::iswspace(static_cast<std::wint_t>(code)) != 0;
        spaces += space ? 1 : 0;
        const std::optional<int> expected = space ? std::optional<int>(5) : std::nullopt;
        if ((code >= L'0' && code <= L'9') || code == L'+' || code == L'-') continue;
        ASSERT_EQ(orvik::leading_int(text), expected) << "U+" << std::hex << code;
        ASSERT_EQ(read_by_stream(text), expected) << "U+" << std::hex << code;
    }
    EXPECT_GE(spaces, 6) << "tab, line feed, vertical tab, form feed, carriage return and blank at least";
}

} // namespace

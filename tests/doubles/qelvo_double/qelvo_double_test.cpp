// The collector test double: its journal, its failure rules, its life across
// Uninit and the module's FreeLibrary, and the export tables of its variants.
#include "bound_collector.h"
#include "collector_double.h"
#include "qelvo_double_control.h"
#include "common/text_utils.h"
#include "test_files.h"
#include "test_pe.h"
#include "test_text.h"
#include "orvik/win/win_resource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace {

// This program lives in the double's folder, beside qelvo.dll and its variants.
std::wstring double_folder() { return zvtest::program_folder(); }

// The double itself, with its journal and counts, is reached through double_, while the
// collector's functions are called through api_, the table that LoadQelvo builds. Members are
// destroyed in reverse order, so api_ goes before double_; keep that declaration order, because
// the binding should not outlast the object that gave it its path.
class CollectorDouble : public ::testing::Test {
protected:
    void SetUp() override {
        // Binding by the path of double_ makes both members refer to one loaded module, and so to
        // one journal.
        api_.reset(LoadQelvo(double_.path().c_str()));
        // A fatal failure in SetUp makes gtest skip the test body, so the tests can use api_
        // without checking it again.
        ASSERT_NE(api_, nullptr) << ::GetLastError();
    }

    // The size, version and reserved values show up word for word in the expected journal lines,
    // so changing one here means changing those texts too. The descriptor is a local that ends
    // with this call.
    qelvo::handle create_event(const wchar_t* name) {
        const qelvo::event_descriptor descriptor{32, L"1.0", name, 0};
        return api_->CreateEcEventW(&descriptor);
    }

    std::string journal() const { return double_.journal_text(); }

    zvtest::collector_double double_{L"qelvo.dll"};
    zvtest::bound_collector api_;
};

TEST_F(CollectorDouble, JournalRecordsEveryCallInItsDocumentedForm) {
    EXPECT_EQ(api_->Init(), 0U);
    qelvo::handle event = create_event(L"m_feature_opened");
    api_->AddKeyValueEventW(event, L"feature", L"scan");
    // A negative count shows that the integer is journaled as signed decimal.
    api_->AddKeyValueEventInt64W(event, L"count", -3);
    qelvo::handle child = api_->CreateChildEvent();
    qelvo::handle array = api_->CreateArrayOfEvents();
    api_->AppendEventToArray(array, child);
    // U+00E9 lies outside ASCII, so the line proves the conversion from wide text: it has to
    // arrive as the two UTF-8 bytes C3 A9.
    api_->AppendStringToArrayW(array, L"caf\u00e9");
    api_->AppendValueToParentW(event, L"issues", array);
    // Null and empty text must stay distinguishable: the null key becomes "(null)" and the empty
    // value becomes nothing, which leaves ", " directly before the closing parenthesis.
    api_->AddKeyValueEventW(event, nullptr, L"");
    // One half has an exact binary form, so 17 significant digits still print as 0.5; a value such
    // as 0.1 would come out as 0.10000000000000001.
    api_->AddKeyValueEventDoubleW(event, L"ratio", 0.5);
    api_->SetOptionA("key", nullptr);
    EXPECT_EQ(api_->SubmitEvent(event, 16, 0), 0U);
    // The text belongs to the double's heap, so it is compared first and then handed back through
    // FreeEventTextA, which journals the text it was given.
    char* text = api_->GetEventTextA(event);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "#1");
    api_->FreeEventTextA(text);
    api_->DestroyEvent(array);
    api_->DestroyEvent(event);
    api_->DestroyEvent(nullptr);
    // A value that no creating call returned; the journal has to mark it with ?0x instead of
    // giving it a number.
    api_->DestroyEvent(reinterpret_cast<qelvo::handle>(0x1230));
    api_->Uninit();

    // Comparing the whole text checks the order of the calls and the absence of extra lines as
    // well as each form. The \xA9 escape ends safely at the parenthesis; a hex digit right after
    // it would be read as part of the escape.
    EXPECT_EQ(journal(), "Init() -> 0\n"
                         "CreateEcEventW(size=32, version=1.0, name=m_feature_opened, reserved=0) -> #1\n"
                         "AddKeyValueEventW(#1, feature, scan)\n"
                         "AddKeyValueEventInt64W(#1, count, -3)\n"
                         "CreateChildEvent() -> #2\n"
                         "CreateArrayOfEvents() -> #3\n"
                         "AppendEventToArray(#3, #2)\n"
                         "AppendStringToArrayW(#3, caf\xC3\xA9)\n"
                         "AppendValueToParentW(#1, issues, #3)\n"
                         "AddKeyValueEventW(#1, (null), )\n"
                         "AddKeyValueEventDoubleW(#1, ratio, 0.5)\n"
                         "SetOptionA(key, (null))\n"
                         "SubmitEvent(#1, 16, 0) -> 0\n"
                         "GetEventTextA(#1) -> #1\n"
                         "FreeEventTextA(#1)\n"
                         "DestroyEvent(#3)\n"
                         "DestroyEvent(#1)\n"
                         "DestroyEvent(null)\n"
                         "DestroyEvent(?0x1230)\n"
                         "Uninit()\n");
    // Four calls: the array, the event, null and the unknown value. Calls with odd arguments count
    // like the others.
    EXPECT_EQ(double_.count("DestroyEvent"), 4U);
    EXPECT_EQ(double_.count("Init"), 1U);
    EXPECT_EQ(double_.count("InitEx"), 0U);
    // An unknown name and a null name both count as 0 instead of failing.
    EXPECT_EQ(double_.count("NoSuchEntry"), 0U);
    EXPECT_EQ(double_.count(nullptr), 0U);
}

// Checks that a reset restarts the numbers but not the handle values, so a handle kept from before
// the reset cannot be mistaken for a new one.
TEST_F(CollectorDouble, HandlesAreDistinctAndNumberedAgainAfterReset) {
    qelvo::handle first = create_event(L"a");
    qelvo::handle second = api_->CreateArrayOfStrings();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    double_.reset();
    EXPECT_EQ(journal(), "");
    EXPECT_EQ(double_.count("CreateEcEventW"), 0U);
    // This handle is journaled as #1 although first had that number before the reset; its value
    // must still differ from both earlier ones.
    qelvo::handle third = api_->CreateChildEvent();
    EXPECT_NE(third, first);
    EXPECT_NE(third, second);
    api_->DestroyEvent(third);
    api_->DestroyEvent(first);
    const std::vector<std::string> lines = zvtest::split_lines(journal());
    ASSERT_EQ(lines.size(), 3U);
    EXPECT_EQ(lines[0], "CreateChildEvent() -> #1");
    EXPECT_EQ(lines[1], "DestroyEvent(#1)");
    // A search with rfind from position 0 can match at the start alone, so this is a prefix test.
    // The hex digits after it are left open because the handle's value is not fixed.
    EXPECT_EQ(lines[2].rfind("DestroyEvent(?0x", 0), 0U) << lines[2] << ": a handle from before the reset";
}

struct failure_case {
    const char* entry_point;
    std::uint32_t nth;
    std::uint64_t result;
    // Creating calls are reduced to 0 or 1 because their handle values cannot be predicted.
    std::vector<std::uint64_t> expected; // results of four calls in a row (handles: 0 = null, 1 = not null)
};

// gtest finds this overload by argument-dependent lookup, so it has to stay in the same namespace
// as failure_case. It makes a failing parameter readable.
void PrintTo(const failure_case& c, std::ostream* os) {
    *os << c.entry_point << " call " << c.nth << " result " << c.result;
}

class CollectorDoubleFailure : public CollectorDouble, public ::testing::WithParamInterface<failure_case> {};

// Sets one rule and makes four calls in a row, so a case shows both the call that fails and its
// neighbours that must not.
TEST_P(CollectorDoubleFailure, FailsTheChosenCallsOnly) {
    const failure_case& c = GetParam();
    double_.fail(c.entry_point, c.nth, c.result);
    const std::string name = c.entry_point;
    std::vector<std::uint64_t> results;
    for (int i = 0; i < 4; ++i) {
        // A new entry point in the table below needs a branch here. Without one nothing is pushed,
        // and the empty result list fails against the four expected values.
        if (name == "Init")
            results.push_back(api_->Init());
        else if (name == "SubmitEvent")
            results.push_back(api_->SubmitEvent(reinterpret_cast<qelvo::handle>(0x10), 16, 0));
        else if (name == "AddKeyValueEventW")
            results.push_back(api_->AddKeyValueEventW(nullptr, L"k", L"v"));
        else if (name == "CreateEcEventW")
            results.push_back(create_event(L"e") != nullptr);
        else if (name == "CreateChildEvent")
            results.push_back(api_->CreateChildEvent() != nullptr);
        else if (name == "CreateArrayOfEvents")
            results.push_back(api_->CreateArrayOfEvents() != nullptr);
        else if (name == "CreateArrayOfStrings")
            results.push_back(api_->CreateArrayOfStrings() != nullptr);
    }
    EXPECT_EQ(results, c.expected);
    // Failed calls have to be counted too, otherwise a rule for a later call would hit the wrong
    // one.
    EXPECT_EQ(double_.count(c.entry_point), 4U);
}

// A call number of 0 fails all four calls, any other number just that one. The 64-bit case checks
// truncation: 0x1'0000'0002 loses its upper half and the fourth call returns 2. Creating calls
// ignore the result value, hence 0 there.
INSTANTIATE_TEST_SUITE_P(Rules, CollectorDoubleFailure,
                         ::testing::Values(failure_case{"Init", 2, 5, {0, 5, 0, 0}},
                                           failure_case{"Init", 0, 1359, {1359, 1359, 1359, 1359}},
                                           failure_case{"SubmitEvent", 1, 1460, {1460, 0, 0, 0}},
                                           failure_case{"SubmitEvent", 4, 0x1'0000'0002ULL, {0, 0, 0, 2}},
                                           failure_case{"AddKeyValueEventW", 3, 87, {0, 0, 87, 0}},
                                           failure_case{"CreateEcEventW", 1, 0, {0, 1, 1, 1}},
                                           failure_case{"CreateChildEvent", 0, 0, {0, 0, 0, 0}},
                                           failure_case{"CreateArrayOfEvents", 2, 0, {1, 0, 1, 1}},
                                           failure_case{"CreateArrayOfStrings", 3, 0, {1, 1, 0, 1}}),
                         [](const ::testing::TestParamInfo<failure_case>& test) {
                             // Test names must be unique and hold no punctuation, so the three
                             // fields are joined with plain words, for example InitCall2Result5.
                             // Two cases with the same three values would clash.
                             return std::string(test.param.entry_point) + "Call" + std::to_string(test.param.nth) +
                                    "Result" + std::to_string(test.param.result);
                         });

// The first creation fails and yields null without using up a number, so the second event is #1.
TEST_F(CollectorDouble, FailedCallsShowTheirResultAndTakeNoHandleNumber) {
    double_.fail("CreateEcEventW", 1, 0);
    double_.fail("AddKeyValueEventW", 1, 87);
    double_.fail("Init", 1, 31);
    EXPECT_EQ(api_->Init(), 31U);
    EXPECT_EQ(create_event(L"a"), nullptr);
    qelvo::handle event = create_event(L"b");
    api_->AddKeyValueEventW(event, L"k", L"v");
    // The rule covers the first call, so this identical one succeeds and its line carries no
    // status, while the line before it ends in 87.
    api_->AddKeyValueEventW(event, L"k", L"v");
    EXPECT_EQ(journal(), "Init() -> 31\n"
                         "CreateEcEventW(size=32, version=1.0, name=a, reserved=0) -> null\n"
                         "CreateEcEventW(size=32, version=1.0, name=b, reserved=0) -> #1\n"
                         "AddKeyValueEventW(#1, k, v) -> 87\n"
                         "AddKeyValueEventW(#1, k, v)\n");
}

TEST_F(CollectorDouble, LastErrorIsKeptUnlessAFailingCallIsToldToSetIt) {
    // With no last-error value chosen, even the failing second Init has to leave 77 in place.
    double_.fail("Init", 2, 5);
    ::SetLastError(77);
    EXPECT_EQ(api_->Init(), 0U);
    EXPECT_EQ(::GetLastError(), 77U);
    EXPECT_EQ(api_->Init(), 5U);
    EXPECT_EQ(::GetLastError(), 77U) << "no last-error value chosen: left as found";

    // This replaces the rule for the second call; without it the third Init would succeed and set
    // nothing.
    double_.fail("Init", 0, 5);
    // Zero is a real setting here, not "off": the failing call must overwrite 123 with 0.
    double_.set_last_error_on_fail(0);
    ::SetLastError(123);
    EXPECT_EQ(api_->Init(), 5U);
    EXPECT_EQ(::GetLastError(), 0U);

    double_.set_last_error_on_fail(ERROR_DLL_INIT_FAILED);
    EXPECT_EQ(api_->Init(), 5U);
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_DLL_INIT_FAILED));
    ::SetLastError(9);
    // Uninit has no failure rule, so the setting that is still active must not touch the 9.
    api_->Uninit();
    EXPECT_EQ(::GetLastError(), 9U) << "calls that do not fail leave it alone";

    // The reset has to drop both the rule and the last-error setting: Init succeeds again and 123
    // stays.
    double_.reset();
    ::SetLastError(123);
    EXPECT_EQ(api_->Init(), 0U);
    EXPECT_EQ(::GetLastError(), 123U);
}

TEST_F(CollectorDouble, JournalSurvivesUninitAndTheModulesFreeLibrary) {
    // The module under test loads and frees the library on its own reference.
    qelvo_api* modules_view = LoadQelvo(double_.path().c_str());
    ASSERT_NE(modules_view, nullptr);
    // Loading the same path again yields the same module, which is why calls made through this
    // second table reach the journal that double_ reads.
    ASSERT_EQ(modules_view->module, double_.module());
    EXPECT_EQ(modules_view->Init(), 0U);
    modules_view->SubmitEvent(nullptr, 16, 0);
    // Unloading calls Uninit, as the last journal line shows, and gives up this table's reference.
    // The fixture still holds the DLL, so the journal can be read afterwards.
    UnloadQelvo(modules_view);
    EXPECT_EQ(journal(), "Init() -> 0\nSubmitEvent(null, 16, 0) -> 0\nUninit()\n");
    EXPECT_EQ(double_.count("Uninit"), 1U);
}

TEST(CollectorDoubleExports, TheDoubleExportsEveryEntryPointAndItsControls) {
    std::vector<std::string> expected = zvtest::collector_entry_names();
    for (const char* control :
         {qelvo_double::reset_name, qelvo_double::fail_name, qelvo_double::set_last_error_on_fail_name,
          qelvo_double::on_init_name, qelvo_double::journal_name, qelvo_double::count_name})
        expected.push_back(control);
    // The comparison is between vectors, so order matters; the names are put in the byte order of
    // an export table. A surplus export fails as well as a missing one.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(zvtest::read_pe_exports(double_folder() + L"\\qelvo.dll").names, expected);
}

TEST(CollectorDoubleExports, EachVariantLacksExactlyItsOneEntryPoint) {
    const std::vector<std::string> entries = zvtest::collector_entry_names();
    const std::vector<std::string> full = zvtest::read_pe_exports(double_folder() + L"\\qelvo.dll").names;
    std::set<std::string> withheld_found;

    WIN32_FIND_DATAW data;
    HANDLE find = ::FindFirstFileW((double_folder() + L"\\qelvo_double_no_*.dll").c_str(), &data);
    // Having no variant at all would otherwise let the loop's checks go unrun.
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    do {
        const std::wstring file = data.cFileName;
        // The prefix "qelvo_double_no_" has 16 characters and ".dll" has 4. For
        // qelvo_double_no_Init.dll, 24 characters long, that leaves 4 from position 16: Init.
        const std::string withheld = orvik::utf16_to_utf8(file.substr(16, file.size() - 16 - 4));
        SCOPED_TRACE(withheld);
        // Stops on a variant whose name is no entry point, before the erase below looks that name
        // up.
        ASSERT_NE(std::find(entries.begin(), entries.end(), withheld), entries.end());
        withheld_found.insert(withheld);

        std::vector<std::string> expected = full;
        expected.erase(std::find(expected.begin(), expected.end(), withheld));
        // The renamed export is appended at the end, so the list must be sorted again before it is
        // compared.
        expected.push_back(withheld + "_withheld");
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(zvtest::read_pe_exports(double_folder() + L"\\" + file).names, expected);

        // Through the loader as the module binds it: the one name is missing.
        orvik::win::unique_hmodule variant(::LoadLibraryW((double_folder() + L"\\" + file).c_str()));
        ASSERT_NE(variant, nullptr);
        for (const std::string& name : entries)
            EXPECT_EQ(::GetProcAddress(variant.get(), name.c_str()) == nullptr, name == withheld) << name;
    } while (::FindNextFileW(find, &data));
    ::FindClose(find);

    // The loop accepts whatever variants it finds; these three have to be among them.
    for (const char* required : {"Init", "Uninit", "AppendValueToParentA"})
        EXPECT_EQ(withheld_found.count(required), 1U) << required;
}

// The export is renamed, but the call must still be journaled as Init, so expectations read the
// same for variants and the full double.
TEST(CollectorDoubleExports, AWithheldEntryKeepsItsNameInTheJournal) {
    orvik::win::unique_hmodule variant(::LoadLibraryW((double_folder() + L"\\qelvo_double_no_Init.dll").c_str()));
    ASSERT_NE(variant, nullptr);
    const auto init = orvik::win::get_function<std::uint32_t (*)()>(variant.get(), "Init_withheld");
    const auto journal = orvik::win::get_function<qelvo_double::journal_fn>(variant.get(), qelvo_double::journal_name);
    const auto reset = orvik::win::get_function<qelvo_double::reset_fn>(variant.get(), qelvo_double::reset_name);
    // The three pointers are called below, so a missing export has to end the test here.
    ASSERT_TRUE(init && journal && reset);
    reset();
    EXPECT_EQ(init(), 0U);
    EXPECT_STREQ(journal(), "Init() -> 0\n");
}

} // namespace

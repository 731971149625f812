// The reference collector bin/qelvo.dll through its exports: event trees,
// the spool line, life between Init and Uninit, and the spool viewer.
#include "bound_collector.h"
#include "collector_double.h"
#include "common/text_utils.h"
#include "test_processes.h"
#include "test_files.h"
#include "test_pe.h"
#include "test_text.h"
#include "orvik/win/win_resource.h"

#include <picojson.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <ostream>

namespace {

// SetUp loads this file and the export test reads it from disk, so both look at the same DLL.
std::wstring collector_path() { return zvtest::program_folder() + L"\\qelvo.dll"; }

class ReferenceCollector : public ::testing::Test {
protected:
    // Loads the collector but does not call Init, so that tests can also check how it answers
    // before Init.
    void SetUp() override {
        api_.reset(LoadQelvo(collector_path().c_str()));
        ASSERT_NE(api_, nullptr) << ::GetLastError();
    }

    // Runs after tests that never called Init or have already called Uninit, so Uninit must accept
    // both. The check covers a SetUp that failed to load the DLL.
    void TearDown() override {
        if (api_) api_->Uninit();
    }

    // The leading 32 is the only size these tests use for a valid descriptor; 31 is refused below.
    // The descriptor lives only for this call, while the handle is used long after it.
    qelvo::handle create_event(const wchar_t* name, const wchar_t* version = L"1.0") {
        const qelvo::event_descriptor descriptor{32, version, name, 0};
        return api_->CreateEcEventW(&descriptor);
    }

    // The text belongs to the collector and goes back through its own free function, so it is
    // copied first. A null answer becomes a visible word, since a std::string must not be built
    // from a null pointer.
    std::string text_of(qelvo::handle handle) {
        char* text = api_->GetEventTextA(handle);
        if (text == nullptr) return "<null>";
        std::string copy = text;
        api_->FreeEventTextA(text);
        return copy;
    }

    std::string spool_bytes() { return zvtest::read_file_bytes(spool_.file(L"events.jsonl")); }

    // Members are destroyed in reverse order: the collector goes first, then the variable that
    // points it at the folder, then the folder itself. Keep this order, so that the folder
    // outlasts its users.
    zvtest::scratch_folder spool_;
    zvtest::scoped_environment spool_variable_{L"QELVO_SPOOL_DIR", spool_.path()};
    zvtest::bound_collector api_;
};

TEST_F(ReferenceCollector, ExportsExactlyTheEntryPoints) {
    // The names in a PE export table are sorted, so the expected list is sorted too before the two
    // are compared element by element.
    std::vector<std::string> expected = zvtest::collector_entry_names();
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(zvtest::read_pe_exports(collector_path()).names, expected);
    // Pins the length of the expected list as well, so that a name dropped from both the list and
    // the DLL is still noticed.
    EXPECT_EQ(expected.size(), 34U);
}

TEST_F(ReferenceCollector, FieldsKeepTheirOrderAndDuplicateKeys) {
    ASSERT_EQ(api_->Init(), 0U);
    qelvo::handle event = create_event(L"m_feature_opened");
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(api_->AddKeyValueEventW(event, L"feature", L"scan"), 0U);
    // The lowest 64-bit value has no positive counterpart, so a formatter that negates first and
    // then prints digits would fail here.
    EXPECT_EQ(api_->AddKeyValueEventInt64W(event, L"count", std::numeric_limits<std::int64_t>::min()), 0U);
    // A repeated key adds a second field; it does not replace the first.
    EXPECT_EQ(api_->AddKeyValueEventW(event, L"feature", L"again"), 0U);
    EXPECT_EQ(api_->AddKeyValueEventDoubleW(event, L"ratio", 1.5), 0U);
    EXPECT_EQ(api_->AddKeyValueEventA(event, "a", "caf\xC3\xA9"), 0U);
    // This is 2^53 + 1, which a double cannot hold: passing through one would print
    // 9007199254740992.
    EXPECT_EQ(api_->AddKeyValueEventInt64A(event, "b", 9007199254740993LL), 0U);
    // Fields are written as an array of [key, value] pairs, not as an object, which is what lets
    // order and duplicate keys survive.
    EXPECT_EQ(text_of(event),
              "{\"event\":\"m_feature_opened\",\"fields\":[[\"feature\",\"scan\"],[\"count\",-9223372036854775808],"
              "[\"feature\",\"again\"],[\"ratio\",1.5],[\"a\",\"caf\xC3\xA9\"],[\"b\",9007199254740993]],"
              "\"schema\":\"1.0\"}");
    api_->DestroyEvent(event);
}

TEST_F(ReferenceCollector, AppendedChildrenAndArraysOutliveTheirHandles) {
    ASSERT_EQ(api_->Init(), 0U);
    qelvo::handle event = create_event(L"m_ior_scan_ran");
    qelvo::handle child = api_->CreateChildEvent();
    qelvo::handle events = api_->CreateArrayOfEvents();
    qelvo::handle strings = api_->CreateArrayOfStrings();
    ASSERT_TRUE(event && child && events && strings);
    // Child events and arrays are passed through the same handle type, so their values must differ
    // for a call to tell which one is meant.
    EXPECT_NE(child, events);

    EXPECT_EQ(api_->AddKeyValueEventW(event, L"status", L"ok"), 0U);
    EXPECT_EQ(api_->AddKeyValueEventW(child, L"id", L"r1"), 0U);
    EXPECT_EQ(api_->AppendEventToArray(events, child), 0U);
    EXPECT_EQ(api_->AppendStringToArrayW(events, L"loose"), 0U) << "an events array takes strings too";
    EXPECT_EQ(api_->AppendStringToArrayW(strings, L"x"), 0U);
    EXPECT_EQ(api_->AppendIntegerToArray(strings, -5), 0U);
    // Added after the child was appended: the array holds the child itself.
    EXPECT_EQ(api_->AppendValueToParentW(child, L"tags", strings), 0U);
    EXPECT_EQ(api_->AddKeyValueEventInt64W(child, L"count", 2), 0U);
    // The whole array is attached after it was filled: from here on `event` reaches the child
    // through `events`, and the strings through the child.
    EXPECT_EQ(api_->AppendValueToParentW(event, L"issues", events), 0U);

    // Destroying a handle gives up only that handle. The nodes live on because the event's tree
    // still holds them, as the text below shows.
    api_->DestroyEvent(child);
    api_->DestroyEvent(strings);
    api_->DestroyEvent(events);
    api_->DestroyEvent(nullptr);
    api_->DestroyEvent(child); // already gone: nothing happens
    // The child's node is still in the tree, but its handle is dead and can no longer change it.
    EXPECT_EQ(api_->AddKeyValueEventW(child, L"late", L"x"), ERROR_INVALID_HANDLE);
    // The event's own handle still works, and the second `status` lands after `issues` with an
    // integer where the first had a string.
    EXPECT_EQ(api_->AddKeyValueEventInt64W(event, L"status", 7), 0U);

    // The child is written with its fields only, without `event` or `schema`. Its `tags` and
    // `count` appear although both were added after it went into the array.
    const std::string expected =
        "{\"event\":\"m_ior_scan_ran\",\"fields\":[[\"status\",\"ok\"],[\"issues\",[{\"fields\":[[\"id\",\"r1\"],"
        "[\"tags\",[\"x\",-5]],[\"count\",2]]},\"loose\"]],[\"status\",7]],\"schema\":\"1.0\"}";
    EXPECT_EQ(text_of(event), expected);
    ASSERT_EQ(api_->SubmitEvent(event, 16, 0), 0U);
    EXPECT_EQ(spool_bytes(), expected + "\n");
}

TEST_F(ReferenceCollector, SpoolLinesAreJsonEqualToTheEventText) {
    ASSERT_EQ(api_->Init(), 0U);
    qelvo::handle first = create_event(L"m_product_updated", L"2.5");
    // Holds what JSON must escape (quote, backslash, control characters), a two-byte UTF-8 letter
    // and a character that takes a surrogate pair in UTF-16.
    const wchar_t tricky[] = L"quote\" backslash\\ newline\n tab\t \u00e9 \U0001F600 \u0001";
    ASSERT_EQ(api_->AddKeyValueEventW(first, L"text", tricky), 0U);
    qelvo::handle second = create_event(L"m_feature_opened");
    ASSERT_EQ(api_->AddKeyValueEventW(second, L"feature", L"scan"), 0U);

    ASSERT_EQ(api_->SubmitEvent(first, 16, 0), 0U);
    ASSERT_EQ(api_->SubmitEvent(second, 16, 0), 0U);
    // Submitting does not use the event up: the same handle is spooled a second time and must give
    // an identical line.
    ASSERT_EQ(api_->SubmitEvent(first, 16, 0), 0U);

    const std::string bytes = spool_bytes();
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(bytes.back(), '\n');
    // The first event's text contains a newline and is written twice, so an unescaped one would
    // raise the count from 3 to 5.
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), 3) << "one line per submit, nothing unescaped";
    const std::vector<std::string> lines = zvtest::split_lines(bytes);
    ASSERT_EQ(lines.size(), 3U);
    EXPECT_EQ(lines[0], text_of(first));
    EXPECT_EQ(lines[1], text_of(second));
    EXPECT_EQ(lines[2], lines[0]);

    // An independent parser reads the line back, so an escaping mistake shared by the spool and
    // the event text is caught too.
    picojson::value parsed;
    ASSERT_EQ(picojson::parse(parsed, lines[0]), "");
    ASSERT_TRUE(parsed.is<picojson::object>());
    EXPECT_EQ(parsed.get("event").get<std::string>(), "m_product_updated");
    EXPECT_EQ(parsed.get("schema").get<std::string>(), "2.5");
    const picojson::array& fields = parsed.get("fields").get<picojson::array>();
    ASSERT_EQ(fields.size(), 1U);
    EXPECT_EQ(fields[0].get(0).get<std::string>(), "text");
    // Index 0 of a pair is its key and index 1 its value; the value must come back as the UTF-8
    // form of the original wide text.
    EXPECT_EQ(fields[0].get(1).get<std::string>(), orvik::utf16_to_utf8(tricky));
}

TEST_F(ReferenceCollector, SubmitRefusesOtherArgumentsAndUnknownHandles) {
    ASSERT_EQ(api_->Init(), 0U);
    qelvo::handle event = create_event(L"m_feature_opened");
    qelvo::handle child = api_->CreateChildEvent();
    // The other tests submit with 16 and 0. Changing either one is refused, even with a good event
    // handle.
    EXPECT_EQ(api_->SubmitEvent(event, 0, 0), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(api_->SubmitEvent(event, 16, 1), ERROR_INVALID_PARAMETER);
    // A child is a known handle of the wrong kind, so it is a bad parameter; null and made-up
    // values are bad handles.
    EXPECT_EQ(api_->SubmitEvent(child, 16, 0), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(api_->SubmitEvent(nullptr, 16, 0), ERROR_INVALID_HANDLE);
    EXPECT_EQ(api_->SubmitEvent(reinterpret_cast<qelvo::handle>(0x1234), 16, 0), ERROR_INVALID_HANDLE);
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    // Refused submits must not even create the spool file.
    EXPECT_FALSE(zvtest::file_exists(spool_.file(L"events.jsonl")));
}

TEST_F(ReferenceCollector, BadArgumentsFailWithoutEffect) {
    ASSERT_EQ(api_->Init(), 0U);
    qelvo::handle event = create_event(L"e");
    qelvo::handle child = api_->CreateChildEvent();
    qelvo::handle array = api_->CreateArrayOfEvents();
    EXPECT_EQ(api_->AddKeyValueEventW(event, nullptr, L"v"), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(api_->AddKeyValueEventW(event, L"k", nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(api_->AddKeyValueEventA(event, "k", nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(api_->AppendStringToArrayW(array, nullptr), ERROR_INVALID_PARAMETER);
    // The handle is live but is not an array, so the answer is a bad parameter and not a bad
    // handle. The next call is the reverse case, a field added to an array.
    EXPECT_EQ(api_->AppendStringToArrayW(event, L"not an array"), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(api_->AddKeyValueEventW(array, L"k", L"arrays have no fields"), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(api_->AppendEventToArray(array, event), ERROR_INVALID_PARAMETER) << "only child events";
    // JSON has no way to write NaN or infinity, so they are refused when added and cannot spoil
    // the text later.
    EXPECT_EQ(api_->AddKeyValueEventDoubleW(event, L"nan", std::numeric_limits<double>::quiet_NaN()),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(api_->AddKeyValueEventDoubleW(event, L"inf", std::numeric_limits<double>::infinity()),
              ERROR_INVALID_PARAMETER);
    // Cycles are refused: the array holds the child, so the child cannot hold the array.
    ASSERT_EQ(api_->AppendEventToArray(array, child), 0U);
    // Accepting this would make child, array and child again a loop, and writing the text would
    // never end. A node put into itself is the shortest such loop.
    EXPECT_EQ(api_->AppendValueToParentW(child, L"loop", array), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(api_->AppendValueToParentW(child, L"self", child), ERROR_INVALID_PARAMETER);
    // Both trees are still empty, which proves that the refused calls left no partial field
    // behind, such as a key without its value.
    EXPECT_EQ(text_of(event), "{\"event\":\"e\",\"fields\":[],\"schema\":\"1.0\"}");
    EXPECT_EQ(text_of(child), "{\"fields\":[]}");

    // Each descriptor has one thing wrong, so each null answer below can be traced to that one
    // field.
    qelvo::event_descriptor wrong_size{31, L"1.0", L"e", 0};
    qelvo::event_descriptor no_name{32, L"1.0", nullptr, 0};
    qelvo::event_descriptor no_version{32, nullptr, L"e", 0};
    EXPECT_EQ(api_->CreateEcEventW(&wrong_size), nullptr);
    EXPECT_EQ(api_->CreateEcEventW(&no_name), nullptr);
    EXPECT_EQ(api_->CreateEcEventW(&no_version), nullptr);
    EXPECT_EQ(api_->CreateEcEventW(nullptr), nullptr);
    EXPECT_EQ(api_->GetEventTextA(reinterpret_cast<qelvo::handle>(0x1234)), nullptr);
    api_->FreeEventTextA(nullptr);
}

TEST_F(ReferenceCollector, NothingSurvivesUninit) {
    ASSERT_EQ(api_->Init(), 0U);
    qelvo::handle before = create_event(L"old");
    ASSERT_NE(before, nullptr);
    api_->Uninit();
    // The same stale handle gets two answers: not ready while the collector is down, and invalid
    // handle once it is up again. Readiness is therefore checked before the handle.
    EXPECT_EQ(api_->AddKeyValueEventW(before, L"k", L"v"), ERROR_NOT_READY);
    ASSERT_EQ(api_->Init(), 0U);
    EXPECT_EQ(api_->AddKeyValueEventW(before, L"k", L"v"), ERROR_INVALID_HANDLE);
    EXPECT_EQ(api_->GetEventTextA(before), nullptr);
    EXPECT_EQ(api_->SubmitEvent(before, 16, 0), ERROR_INVALID_HANDLE);
    qelvo::handle after = create_event(L"new");
    ASSERT_NE(after, nullptr);
    EXPECT_NE(after, before) << "handles are never reused";
    // Destroying the stale handle must not touch the new event, whose text is checked next.
    api_->DestroyEvent(before);
    EXPECT_EQ(text_of(after), "{\"event\":\"new\",\"fields\":[],\"schema\":\"1.0\"}");
}

TEST_F(ReferenceCollector, CallsBeforeInitFailGracefully) {
    const qelvo::event_descriptor descriptor{32, L"1.0", L"e", 0};
    EXPECT_EQ(api_->CreateEcEventW(&descriptor), nullptr);
    EXPECT_EQ(api_->CreateChildEvent(), nullptr);
    EXPECT_EQ(api_->CreateArrayOfEvents(), nullptr);
    EXPECT_EQ(api_->CreateArrayOfStrings(), nullptr);
    // A made-up value, as no handle can be created before Init. Every call that returns a code
    // must answer not ready, without looking the handle up.
    const auto bogus = reinterpret_cast<qelvo::handle>(0x10010);
    EXPECT_EQ(api_->AddKeyValueEventW(bogus, L"k", L"v"), ERROR_NOT_READY);
    EXPECT_EQ(api_->AppendStringToArrayW(bogus, L"v"), ERROR_NOT_READY);
    EXPECT_EQ(api_->SubmitEvent(bogus, 16, 0), ERROR_NOT_READY);
    EXPECT_EQ(api_->SetOptionA("k", "v"), ERROR_NOT_READY);
    EXPECT_EQ(api_->ReloadCommonFields(), ERROR_NOT_READY);
    EXPECT_EQ(api_->GetEventTextA(bogus), nullptr);
    api_->DestroyEvent(bogus);
    api_->DestroyEvent(nullptr);
    // An Uninit without an Init must do no harm, and TearDown then calls it once more.
    api_->Uninit();
    EXPECT_FALSE(zvtest::file_exists(spool_.file(L"events.jsonl")));
}

// The entry points that keep no state answer by their arguments alone: a
// null key (or name, or value) is refused with 87, left as the last error too,
// and the same call with its text succeeds while the collector is ready.
struct keyed_stub {
    const char* name;
    // `with_text` false passes null for the one argument under test. The entries are lambdas
    // without captures, so they convert to this plain function pointer.
    std::uint32_t (*call)(const qelvo_api& api, bool with_text);
};

// Lets GoogleTest print a case by its name instead of the raw bytes of the struct.
void PrintTo(const keyed_stub& stub, std::ostream* os) { *os << stub.name; }

// A function that takes two texts has two entries, ending in _key and _value; the other text is
// always given, so a refusal can only come from the one being tested.
const keyed_stub keyed_stubs[] = {
    {"SetOptionA", [](const qelvo_api& api, bool with) { return api.SetOptionA(with ? "key" : nullptr, "v"); }},
    {"SetOptionVarLenA",
     [](const qelvo_api& api, bool with) { return api.SetOptionVarLenA(with ? "key" : nullptr, "abc", 3); }},
    {"RegisterCallbackA",
     [](const qelvo_api& api, bool with) { return api.RegisterCallbackA(with ? "name" : nullptr, nullptr, nullptr); }},
    {"UnregisterCallbackA",
     [](const qelvo_api& api, bool with) { return api.UnregisterCallbackA(with ? "name" : nullptr); }},
    {"OverWriteReservedKeyInt64A",
     [](const qelvo_api& api, bool with) { return api.OverWriteReservedKeyInt64A(with ? "k" : nullptr, 1); }},
    {"OverWriteReservedKeyInt64W",
     [](const qelvo_api& api, bool with) { return api.OverWriteReservedKeyInt64W(with ? L"k" : nullptr, 1); }},
    {"OverWriteReservedKeyStringA_key",
     [](const qelvo_api& api, bool with) { return api.OverWriteReservedKeyStringA(with ? "k" : nullptr, "v"); }},
    {"OverWriteReservedKeyStringA_value",
     [](const qelvo_api& api, bool with) { return api.OverWriteReservedKeyStringA("k", with ? "v" : nullptr); }},
    {"OverWriteReservedKeyStringW_key",
     [](const qelvo_api& api, bool with) { return api.OverWriteReservedKeyStringW(with ? L"k" : nullptr, L"v"); }},
    {"OverWriteReservedKeyStringW_value",
     [](const qelvo_api& api, bool with) { return api.OverWriteReservedKeyStringW(L"k", with ? L"v" : nullptr); }},
};

// The fixture already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class KeyedStub : public ReferenceCollector, public ::testing::WithParamInterface<keyed_stub> {};

TEST_P(KeyedStub, RefusesANullTextAndTakesItsText) {
    ASSERT_EQ(api_->Init(), 0U);
    ::SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(GetParam().call(*api_, false), static_cast<std::uint32_t>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(GetParam().call(*api_, true), 0U);
    api_->Uninit();
    // After Uninit a complete call is not ready while a null text is still a bad parameter, so the
    // arguments are checked before readiness.
    EXPECT_EQ(GetParam().call(*api_, true), static_cast<std::uint32_t>(ERROR_NOT_READY)) << "after Uninit";
    EXPECT_EQ(GetParam().call(*api_, false), static_cast<std::uint32_t>(ERROR_INVALID_PARAMETER)) << "after Uninit";
}

INSTANTIATE_TEST_SUITE_P(EntryPoints, KeyedStub, ::testing::ValuesIn(keyed_stubs),
                         [](const ::testing::TestParamInfo<keyed_stub>& test) {
                             return zvtest::case_name(test.param.name);
                         });

TEST_F(ReferenceCollector, TheOtherEntryPointsBehaveSensibly) {
    // InitEx with no options makes the collector ready just as Init does, so the calls below work
    // without an Init of their own.
    ASSERT_EQ(api_->InitEx(nullptr), 0U);
    EXPECT_EQ(api_->Init(), 0U) << "a second Init keeps the collector ready";
    EXPECT_EQ(api_->ReloadCommonFields(), 0U);
    EXPECT_EQ(api_->ApplySettingsOnTheFly("{}"), 0U);

    // The narrow forms take UTF-8 and build the same tree as the wide ones.
    const qelvo::event_descriptor_a descriptor{32, "1.0", "caf\xC3\xA9", 0};
    qelvo::handle narrow = api_->CreateEcEventA(&descriptor);
    qelvo::handle wide = create_event(L"caf\u00e9");
    for (qelvo::handle event : {narrow, wide}) ASSERT_NE(event, nullptr);
    qelvo::handle array = api_->CreateArrayOfStrings();
    EXPECT_EQ(api_->AppendStringToArrayA(array, "\xC3\xA9"), 0U);
    EXPECT_EQ(api_->AppendValueToParentA(narrow, "list", array), 0U);
    EXPECT_EQ(api_->AddKeyValueEventDoubleA(narrow, "d", 0.25), 0U);
    // The same array now hangs in both events, so appending it to the first did not move it out of
    // reach.
    EXPECT_EQ(api_->AppendValueToParentW(wide, L"list", array), 0U);
    EXPECT_EQ(api_->AddKeyValueEventDoubleW(wide, L"d", 0.25), 0U);
    // Both texts are compared with each other and then one with a literal, so an error common to
    // the narrow and wide forms is caught as well.
    EXPECT_EQ(text_of(narrow), text_of(wide));
    EXPECT_EQ(text_of(narrow),
              "{\"event\":\"caf\xC3\xA9\",\"fields\":[[\"list\",[\"\xC3\xA9\"]],[\"d\",0.25]],\"schema\":\"1.0\"}");
}

TEST_F(ReferenceCollector, SpoolFolderIsCreatedOneLevelDeep) {
    ASSERT_EQ(api_->Init(), 0U);
    qelvo::handle event = create_event(L"e");
    {
        // The variable changes after Init and the event still lands in the new folder, so the
        // collector looks the folder up when it submits, not when it starts.
        zvtest::scoped_environment one_level(L"QELVO_SPOOL_DIR", spool_.file(L"spool"));
        ASSERT_EQ(api_->SubmitEvent(event, 16, 0), 0U);
        EXPECT_EQ(zvtest::read_file_bytes(spool_.file(L"spool\\events.jsonl")),
                  "{\"event\":\"e\",\"fields\":[],\"schema\":\"1.0\"}\n");
    }
    // Here the parent folder does not exist either. Only the last level is created, so the submit
    // fails, and the return value and the last error agree.
    zvtest::scoped_environment two_levels(L"QELVO_SPOOL_DIR", spool_.file(L"missing\\spool"));
    EXPECT_EQ(api_->SubmitEvent(event, 16, 0), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

TEST_F(ReferenceCollector, SpoolViewerPrintsTheLastEventsIndented) {
    ASSERT_EQ(api_->Init(), 0U);
    for (const wchar_t* name : {L"first", L"second", L"third"}) {
        qelvo::handle event = create_event(name);
        ASSERT_EQ(api_->AddKeyValueEventW(event, L"k", L"\u00e9"), 0U);
        ASSERT_EQ(api_->SubmitEvent(event, 16, 0), 0U);
        // The line is already in the spool file, so the event can go before the viewer reads it.
        api_->DestroyEvent(event);
    }
    const std::wstring viewer = L"\"" + zvtest::program_folder() + L"\\qelvo_spool_view.exe\" ";
    const std::wstring spool = L"\"" + spool_.file(L"events.jsonl") + L"\"";

    // The viewer prints one JSON object after another, with no array around them. This collects
    // the event names by skipping to each `{` and parsing one object from there.
    const auto names_printed = [](const std::string& output) {
        std::vector<std::string> names;
        auto position = output.begin();
        for (;;) {
            position = std::find_if(position, output.end(), [](char c) { return c == '{'; });
            if (position == output.end()) return names;
            picojson::value event;
            std::string error;
            // The parser returns the position after the whole object, so the next search starts at
            // the following event and not at a brace inside this one.
            position = picojson::parse(event, position, output.end(), &error);
            // Broken output ends the list early, so the comparison with the expected names fails
            // and no loop is left running.
            if (!error.empty()) return names;
            names.push_back(event.get("event").get<std::string>());
            EXPECT_EQ(event.get("fields").get(0).get(1).get<std::string>(), "\xC3\xA9");
        }
    };

    const zvtest::process_result all = zvtest::run_process(viewer + spool);
    EXPECT_EQ(all.exit_code, 0U) << all.output;
    EXPECT_EQ(names_printed(all.output), (std::vector<std::string>{"first", "second", "third"}));
    // A line that starts with four spaces proves the output is indented, which the parser alone
    // would not notice.
    EXPECT_NE(all.output.find("\n    "), std::string::npos) << "indented: " << all.output;

    const zvtest::process_result last = zvtest::run_process(viewer + spool + L" --last 2");
    EXPECT_EQ(last.exit_code, 0U) << last.output;
    // Of three events `--last 2` drops the oldest, and the rest keep the order in which they were
    // spooled.
    EXPECT_EQ(names_printed(last.output), (std::vector<std::string>{"second", "third"}));

    // A missing file name and a count that is not a number both end the viewer with the code for
    // bad arguments.
    EXPECT_EQ(zvtest::run_process(viewer).exit_code, static_cast<DWORD>(ERROR_BAD_ARGUMENTS));
    EXPECT_EQ(zvtest::run_process(viewer + spool + L" --last x").exit_code, static_cast<DWORD>(ERROR_BAD_ARGUMENTS));
}

} // namespace

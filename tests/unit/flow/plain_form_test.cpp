// The plain submission form against the collector double: the exact calls,
// every failure code and the clean-up on each path.
#include "bound_collector.h"
#include "collector_flow.h"

#include "zephal/zvzph.dll/ihandler.h"
#include "zephal/zvzph.dll/qelvo_api.h"
#include "test_registry.h"
#include "test_files.h"
#include "test_text.h"
#include "common/text_utils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace zvtest {
namespace {

using lines = std::vector<std::string>;

// Only the error code and the duration vary between tests; the other six values are fixed so that
// their journal lines can be spelled out. The order here differs from the order in which the
// fields are expected in the journal.
const option_list update_options(const wchar_t* error_code, const wchar_t* duration) {
    return {std::wstring(L"--update_duration=") + duration,
            L"--update_type=full",
            L"--update_status=ok",
            std::wstring(L"--error_code=") + error_code,
            L"--update_ring=beta",
            L"--update_trigger=user",
            L"--update_step=install",
            L"--update_location=C:\\Apps"};
}

using field = std::pair<std::string, std::string>;

// The fields every event ends with, in the order they are sent, and what each
// holds when the registry has no product key.
const std::vector<field>& common_defaults() {
    static const std::vector<field> defaults = {{"sensor_name", "com.zentravo.orvik"},
                                                {"anon_id", ""},
                                                {"zv_display_name", "Zentravo Tavrin"},
                                                {"zv_product_version", ""}};
    return defaults;
}

std::string add_line(const field& f) { return "AddKeyValueEventW(#1, " + f.first + ", " + f.second + ")"; }

// The whole journal of one successful plain event: the handler's own fields
// first, then the common tail. A common field is looked up by name: the value
// `common` gives it, else its default; one that the handler's own fields
// already hold is not sent again.
lines plain_journal(const std::wstring& event, const std::vector<field>& own, const std::vector<field>& common) {
    lines journal{"Init() -> 0",
                  "CreateEcEventW(size=32, version=1.0, name=" + orvik::utf16_to_utf8(event) + ", reserved=0) -> #1"};
    const auto holds = [](const std::vector<field>& fields, const std::string& key) {
        return std::find_if(fields.begin(), fields.end(), [&](const field& f) { return f.first == key; });
    };
    for (const field& f : own) journal.push_back(add_line(f));
    for (const field& f : common_defaults()) {
        if (holds(own, f.first) != own.end()) continue;
        const auto given = holds(common, f.first);
        journal.push_back(add_line(given != common.end() ? *given : f));
    }
    for (const char* line : {"SubmitEvent(#1, 16, 0) -> 0", "DestroyEvent(#1)", "Uninit()"}) journal.push_back(line);
    return journal;
}

struct plain_case {
    const char* what;
    std::vector<std::pair<const wchar_t*, std::wstring>> product_strings; // REG_SZ under the product key
    std::vector<std::pair<const wchar_t*, DWORD>> product_dwords;         // REG_DWORD under the product key
    const wchar_t* event;
    bool through_handler; // the handler of `event` runs with `options`; else `fields` are sent as they are
    option_list options;
    event_fields fields;
    std::vector<field> own;    // the handler's own fields, as sent
    std::vector<field> common; // common fields that differ from their defaults
};

void PrintTo(const plain_case& c, std::ostream* out) { *out << c.what; }

class PlainForm : public CollectorFlow {};

class PlainFields : public CollectorFlow, public ::testing::WithParamInterface<plain_case> {};

TEST_P(PlainFields, SendsTheHandlersFieldsThenTheCommonOnes) {
    const plain_case& c = GetParam();
    for (const auto& [name, value] : c.product_strings) set_product_value(name, value.c_str());
    for (const auto& [name, value] : c.product_dwords)
        ASSERT_EQ(set_reg_dword(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Zentravo Tavrin", name, value), ERROR_SUCCESS);
    if (c.through_handler) {
        const ihandler* handler = find_handler(c.event);
        ASSERT_NE(handler, nullptr);
        EXPECT_EQ(handler->run(c.options), 0u);
    } else {
        EXPECT_EQ(app::send_to_zephal(c.event, c.fields), 0u);
    }
    EXPECT_EQ(collector_.journal(), plain_journal(c.event, c.own, c.common));
}

const option_list all_unknown = [] {
    option_list options;
    for (const wchar_t* key : {L"update_status", L"error_code", L"update_ring", L"update_trigger", L"update_step",
                               L"update_type", L"update_location", L"update_duration"})
        options.push_back(std::wstring(L"--") + key + L"=unknown");
    return options;
}();

INSTANTIATE_TEST_SUITE_P(
    Events, PlainFields,
    ::testing::Values(
        plain_case{"feature_event_with_product_values",
                   {{L"sensor_name", L"lab-sensor"}, {L"anon_id", L"A1B2"}, {L"product_version", L"2.0.0.20"}},
                   {},
                   L"m_feature_opened",
                   true,
                   {L"--subfeature=quick", L"--source=menu", L"--feature=scan"},
                   {},
                   {{"feature", "scan"}, {"subfeature", "quick"}},
                   {{"sensor_name", "lab-sensor"}, {"anon_id", "A1B2"}, {"zv_product_version", "2.0.0.20"}}},
        plain_case{"no_product_key_gives_defaults", {}, {}, L"m_feature_opened", false, {}, {}, {}, {}},
        plain_case{"sensor_name_of_wrong_type_gives_default",
                   {},
                   {{L"sensor_name", 7}},
                   L"m_feature_opened",
                   false,
                   {},
                   {},
                   {},
                   {}},
        plain_case{
            "empty_sensor_name_gives_default", {{L"sensor_name", L""}}, {}, L"m_feature_opened", false, {}, {}, {}, {}},
        plain_case{"handler_fields_override_common_fields",
                   {{L"sensor_name", L"from-registry"}},
                   {},
                   L"m_feature_opened",
                   false,
                   {},
                   {{L"zv_display_name", L"Mine"}, {L"sensor_name", L"own"}, {L"Zulu", L"1"}},
                   {{"Zulu", "1"}, {"sensor_name", "own"}, {"zv_display_name", "Mine"}},
                   {}},
        plain_case{"update_event_leaves_unknown_values_out",
                   {},
                   {},
                   L"m_product_updated",
                   true,
                   update_options(L"unknown", L"unknown"),
                   {},
                   {{"update_location", "C:\\Apps"},
                    {"update_ring", "beta"},
                    {"update_status", "ok"},
                    {"update_step", "install"},
                    {"update_trigger", "user"},
                    {"update_type", "full"}},
                   {}},
        plain_case{"update_values_pass_unchanged",
                   {},
                   {},
                   L"m_product_updated",
                   true,
                   update_options(L"Unknown", L"12.5s"),
                   {},
                   {{"error_code", "Unknown"},
                    {"update_duration", "12.5s"},
                    {"update_location", "C:\\Apps"},
                    {"update_ring", "beta"},
                    {"update_status", "ok"},
                    {"update_step", "install"},
                    {"update_trigger", "user"},
                    {"update_type", "full"}},
                   {}},
        plain_case{
            "all_unknown_still_sends_the_common_fields", {}, {}, L"m_product_updated", true, all_unknown, {}, {}, {}}),
    [](const ::testing::TestParamInfo<plain_case>& test) { return zvtest::case_name(test.param.what); });

TEST_F(PlainForm, UpdateNeedsOnlyTheAgreement) {
    // Switching product_reports off must not hold this event back; the consent given by the
    // fixture is enough.
    application_->product_reports = false;
    EXPECT_EQ(find_handler(L"m_product_updated")->run(update_options(L"0", L"5")), 0u);
    EXPECT_EQ(collector_.count("SubmitEvent"), 1u);
}

// One forced failure and its outcome. The cases are filled in by position, so the order of the
// members matters. The member nth counts calls from 1, result is what the failing call returns,
// expected is what send_to_zephal must return, and journal is the complete list of calls.
struct failure_case {
    const char* what;
    const char* entry_point;
    std::uint32_t nth;
    std::uint64_t result;
    DWORD last_error; // set by the failing call
    std::uint32_t expected;
    lines journal;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const failure_case& c, std::ostream* out) { *out << c.what; }

class PlainFormFailure : public CollectorFlow, public ::testing::WithParamInterface<failure_case> {};

TEST_P(PlainFormFailure, ReturnsItsCodeAndCleansUp) {
    const failure_case& c = GetParam();
    // Both controls have to be set before the send, since the submission loads and calls the
    // collector within that one call.
    collector_.set_last_error_on_fail(c.last_error);
    collector_.fail(c.entry_point, c.nth, c.result);
    EXPECT_EQ(app::send_to_zephal(L"m_feature_opened", {{L"feature", L"f"}}), c.expected);
    EXPECT_EQ(collector_.journal(), c.journal);
}

// A failed Init gives the last error if one was set and ERROR_DLL_INIT_FAILED if it was 0, and
// must not be followed by Uninit. Without an event the code is 50 and Uninit still runs, but there
// is nothing to destroy. A refused submit passes on the collector's own result, 5, after both
// DestroyEvent and Uninit.
INSTANTIATE_TEST_SUITE_P(
    Submission, PlainFormFailure,
    ::testing::Values(
        failure_case{"init_fails_with_last_error", "Init", 1, 5, ERROR_GEN_FAILURE, ERROR_GEN_FAILURE, {"Init() -> 5"}},
        failure_case{"init_fails_without_last_error", "Init", 1, 5, 0, ERROR_DLL_INIT_FAILED, {"Init() -> 5"}},
        failure_case{"no_event",
                     "CreateEcEventW",
                     1,
                     0,
                     0,
                     50,
                     {"Init() -> 0", "CreateEcEventW(size=32, version=1.0, name=m_feature_opened, reserved=0) -> null",
                      "Uninit()"}},
        failure_case{"submit_refused",
                     "SubmitEvent",
                     1,
                     5,
                     0,
                     5,
                     {"Init() -> 0", "CreateEcEventW(size=32, version=1.0, name=m_feature_opened, reserved=0) -> #1",
                      "AddKeyValueEventW(#1, feature, f)", "AddKeyValueEventW(#1, sensor_name, com.zentravo.orvik)",
                      "AddKeyValueEventW(#1, anon_id, )", "AddKeyValueEventW(#1, zv_display_name, Zentravo Tavrin)",
                      "AddKeyValueEventW(#1, zv_product_version, )", "SubmitEvent(#1, 16, 0) -> 5", "DestroyEvent(#1)",
                      "Uninit()"}}),
    [](const ::testing::TestParamInfo<failure_case>& test) { return zvtest::case_name(test.param.what); });

// The second of three sends fails in Init, so three Init calls pair with two Uninit calls and two
// submits. The third send shows that a failure does not block later ones.
TEST_F(PlainForm, UninitOncePerSuccessfulInit) {
    collector_.fail("Init", 2, 1);
    EXPECT_EQ(app::send_to_zephal(L"a", {}), 0u);
    EXPECT_NE(app::send_to_zephal(L"b", {}), 0u);
    EXPECT_EQ(app::send_to_zephal(L"c", {}), 0u);
    EXPECT_EQ(collector_.count("Init"), 3u);
    EXPECT_EQ(collector_.count("Uninit"), 2u);
    EXPECT_EQ(collector_.count("SubmitEvent"), 2u);
}

TEST_F(PlainForm, WithoutApplicationObjectNothingIsLoaded) {
    application_.reset();
    // Destroying the application object must also clear the global pointer; unless it does, the
    // send below would not exercise the case without an application.
    ASSERT_EQ(current_app, nullptr);
    EXPECT_EQ(app::send_to_zephal(L"m_feature_opened", {}), 87u);
    EXPECT_EQ(collector_.count("Init"), 0u);
    EXPECT_TRUE(collector_.journal().empty());
}

TEST(CollectorBinding, MissingLibraryReportsTheLoaderError) {
    std::uint32_t error = 0;
    // The record starts with stale contents so that the checks below prove the call overwrites
    // them, rather than merely leaving defaults alone.
    qelvo_open_failure failure{L"stale", true, 9};
    const std::wstring path = program_folder() + L"\\no-such-folder\\qelvo.dll";
    EXPECT_EQ(OpenQelvo(path.c_str(), error, &failure), nullptr);
    EXPECT_EQ(error, static_cast<std::uint32_t>(ERROR_MOD_NOT_FOUND));
    EXPECT_EQ(failure.missing_entry_point, nullptr);
    EXPECT_FALSE(failure.init_failed);
}

TEST(CollectorBinding, FailedInitIsToldApartWithItsResult) {
    collector_double collector(L"qelvo.dll");
    // The forced failure reaches OpenQelvo because it is given the path of the copy already loaded
    // here.
    collector.fail("Init", 1, 5);
    std::uint32_t error = 0;
    qelvo_open_failure failure;
    EXPECT_EQ(OpenQelvo(collector.path().c_str(), error, &failure), nullptr);
    // A null entry point name together with init_failed tells this case from a library that lacks
    // an export.
    EXPECT_EQ(failure.missing_entry_point, nullptr);
    EXPECT_TRUE(failure.init_failed);
    EXPECT_EQ(failure.init_result, 5u);
}

// The current directory for the life of the object.
class scoped_current_directory final {
public:
    explicit scoped_current_directory(const std::wstring& folder) {
        wchar_t saved[MAX_PATH * 4];
        const DWORD length = ::GetCurrentDirectoryW(MAX_PATH * 4, saved);
        saved_.assign(saved, length);
        // If the old directory could not be read, the short circuit leaves the current one
        // unchanged. No destructor runs after a throw here, and none is needed, as nothing has
        // been changed by then.
        if (length == 0 || !::SetCurrentDirectoryW(folder.c_str())) throw std::runtime_error("cannot change folder");
    }
    ~scoped_current_directory() { ::SetCurrentDirectoryW(saved_.c_str()); }
    scoped_current_directory(const scoped_current_directory&) = delete;
    scoped_current_directory& operator=(const scoped_current_directory&) = delete;

private:
    std::wstring saved_;
};

void copy_file(const std::wstring& from, const std::wstring& to) {
    // FALSE lets the copy replace a file already at the target.
    if (!::CopyFileW(from.c_str(), to.c_str(), FALSE)) throw std::runtime_error("cannot copy a test library");
}

// A host path that could not be read whole gives no collector path, and the
// load then fails with 126 before anything is loaded: not the "\qelvo.dll"
// of the current drive's root, where a collector has been planted.
TEST(CollectorBinding, NoHostPathLoadsNothing) {
    const scratch_folder scratch;
    // Declared after scratch, so the old directory is restored before scratch is destroyed;
    // Windows does not remove a folder that is a process's current directory.
    const scoped_current_directory in_scratch(scratch.path());
    // The first two characters are the drive, so a scratch path on C: gives C:\qelvo.dll. The
    // current directory is on that same drive, which is where a path of just "\qelvo.dll" would
    // lead.
    const std::wstring root_collector = scratch.path().substr(0, 2) + L"\\qelvo.dll";
    copy_file(program_folder() + L"\\qelvo.dll", root_collector);
    ASSERT_EQ(qelvo_library_path(L""), L"");

    std::uint32_t error = 0;
    ::SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(OpenQelvo(qelvo_library_path(L"").c_str(), error), nullptr);
    EXPECT_EQ(error, static_cast<std::uint32_t>(ERROR_MOD_NOT_FOUND));
    // The error code alone would not show that the planted copy stayed out of the process, so the
    // module list is asked as well.
    EXPECT_EQ(::GetModuleHandleW(root_collector.c_str()), nullptr);
    ::DeleteFileW(root_collector.c_str());
}

// The collector's own imports come from its folder (and System32), never
// from the current directory: a library planted there is not loaded.
struct dependency_case {
    const char* where;
    // Chooses the one folder that gets the dependency: the collector's own if true, the current
    // directory if false.
    bool beside_collector;
};

void PrintTo(const dependency_case& c, std::ostream* os) { *os << c.where; }

class CollectorDependency : public ::testing::TestWithParam<dependency_case> {};

TEST_P(CollectorDependency, IsFoundBesideTheCollectorOnly) {
    const scratch_folder scratch;
    const std::wstring built = program_folder() + L"\\..\\planted-dependency\\";
    const std::wstring collector_folder = scratch.file(L"collector");
    const std::wstring current_folder = scratch.file(L"current");
    ASSERT_TRUE(::CreateDirectoryW(collector_folder.c_str(), nullptr));
    ASSERT_TRUE(::CreateDirectoryW(current_folder.c_str(), nullptr));
    const std::wstring collector = collector_folder + L"\\qelvo.dll";
    copy_file(built + L"qelvo_with_dependency.dll", collector);
    const std::wstring planted = (GetParam().beside_collector ? collector_folder : current_folder) + L"\\zvplanted.dll";
    copy_file(built + L"zvplanted.dll", planted);
    // The current directory is the same in both cases. When the dependency is planted there, a
    // loader that searched it would find the file and the load would wrongly succeed.
    const scoped_current_directory in_current(current_folder);

    ::SetLastError(ERROR_SUCCESS);
    const bound_collector api(LoadQelvo(collector.c_str()));
    // Read straight after the load, before another system call can replace the value.
    const DWORD error = ::GetLastError();
    // A bare file name matches the module whatever folder it came from, so this lookup serves both
    // branches.
    const HMODULE loaded = ::GetModuleHandleW(L"zvplanted.dll");
    if (GetParam().beside_collector) {
        ASSERT_NE(api, nullptr) << "error " << error;
        ASSERT_NE(loaded, nullptr);
        // Comparing the full path proves that the copy beside the collector was loaded, not one of
        // the same name elsewhere.
        EXPECT_EQ(orvik::module_path(loaded), planted);
    } else {
        EXPECT_EQ(api, nullptr);
        EXPECT_EQ(error, static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
        // The message is built only when the check fails, that is, when loaded is not null, and
        // then names the place the library came from.
        EXPECT_EQ(loaded, nullptr) << orvik::utf16_to_utf8(orvik::module_path(loaded));
    }
}

INSTANTIATE_TEST_SUITE_P(CollectorBinding, CollectorDependency,
                         ::testing::Values(dependency_case{"current directory only", false},
                                           dependency_case{"beside the collector", true}),
                         [](const ::testing::TestParamInfo<dependency_case>& test) {
                             // The case descriptions contain spaces, which googletest does not
                             // accept in test names, so they go through case_name.
                             return zvtest::case_name(test.param.where);
                         });

class IncompleteCollector : public ::testing::TestWithParam<const char*> {};

// Each variant library is named after the export it lacks, such as qelvo_double_no_Init.dll, but
// must still have the control exports, or the collector_double constructor throws. LoadQelvo
// reports the gap through the last error only; OpenQelvo also names the missing entry point.
TEST_P(IncompleteCollector, IsRejectedWithoutAnyCall) {
    const std::string name = GetParam();
    collector_double variant(L"qelvo_double_no_" + orvik::utf8_to_utf16(name) + L".dll");
    ::SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(LoadQelvo(variant.path().c_str()), nullptr);
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    std::uint32_t error = 0;
    qelvo_open_failure failure;
    EXPECT_EQ(OpenQelvo(variant.path().c_str(), error, &failure), nullptr);
    EXPECT_EQ(error, static_cast<std::uint32_t>(ERROR_PROC_NOT_FOUND));
    ASSERT_NE(failure.missing_entry_point, nullptr);
    EXPECT_EQ(orvik::utf16_to_utf8(failure.missing_entry_point), name);
    EXPECT_FALSE(failure.init_failed);
    // Neither attempt may call into the library, not even Init where that export exists: all entry
    // points have to be found before the first call.
    EXPECT_TRUE(variant.journal().empty());
}

// AppendValueToParentA appears in none of the journals expected above, yet a library without it is
// rejected too.
INSTANTIATE_TEST_SUITE_P(CollectorBinding, IncompleteCollector,
                         ::testing::Values("Init", "Uninit", "CreateEcEventW", "SubmitEvent", "AppendValueToParentA"));

TEST(CollectorBinding, CompleteCollectorBindsAllEntryPoints) {
    collector_double complete(L"qelvo.dll");
    qelvo_api* api = LoadQelvo(complete.path().c_str());
    ASSERT_NE(api, nullptr);
// Applied to each entry of QELVO_ENTRY_POINTS, so an entry point added to that list is checked
// here without a change to the test. Only the name is used; the result and parameters are there to
// fit the list's form.
#define QELVO_EXPECT_BOUND(name, result, parameters) EXPECT_NE(api->name, nullptr) << #name;
    QELVO_ENTRY_POINTS(QELVO_EXPECT_BOUND)
#undef QELVO_EXPECT_BOUND
    EXPECT_TRUE(complete.journal().empty()); // binding calls nothing
    UnloadQelvo(api);
    // Unloading calls Uninit even though LoadQelvo never called Init. The journal can still be
    // read because complete holds its own reference to the module.
    EXPECT_EQ(complete.journal(), (lines{"Uninit()"}));
}

} // namespace
} // namespace zvtest

// Allocation-failure sweep: the module's fault-injection variant runs each
// event again and again, with allocation number N of the run failing, for
// every N from 1 to one past the run's whole count. Whatever allocation
// fails, the run must end with a documented code, leave the collector
// unloaded, leave no event handle undisposed and give back every block it
// took; when it still answers 0, the collector got the very event of a run
// without faults.
#include "collector_double.h"
#include "fault_allocator_control.h"
#include "test_registry.h"
#include "test_files.h"
#include "test_slots.h"
#include "test_text.h"
#include "common/scan_helpers.h"
#include "orvik/host_contract.h"
#include "orvik/istring.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <psapi.h>

#include <cstdint>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// --- The host side: zvcradle, the registration and query functions -------

orvik::run_fn registered_run = nullptr;

// The configuration object this host hands out, when a case logs.
class sweep_config final : public orvik::iconfig {
public:
    void reserved_slot_0() override {}
    void reserved_slot_1() override {}
    bool get(orvik::istring* value, const wchar_t* key) override {
        const auto found = values.find(key != nullptr ? key : L"");
        if (found == values.end()) return false;
        zvtest::assign_by_slot(value, found->second.c_str());
        return true;
    }
    std::map<std::wstring, std::wstring> values;
};

sweep_config* offered_config = nullptr;

void host_register(std::uint64_t key, void* function) {
    if (key == orvik::host_keys::run_entry) registered_run = reinterpret_cast<orvik::run_fn>(function);
}

void* host_query(std::uint64_t key) {
    return key == orvik::host_keys::configuration ? static_cast<orvik::iconfig*>(offered_config) : nullptr;
}

} // namespace

extern "C" __declspec(dllexport) void* zvcradle(std::uint64_t key) {
    if (key == orvik::host_keys::registration) return reinterpret_cast<void*>(&host_register);
    if (key == orvik::host_keys::query) return reinterpret_cast<void*>(&host_query);
    return nullptr;
}

namespace zvtest {
namespace {

// --- What a run left behind, read off the collector double's journal -----

// The text after "-> " of a creating call's line, or empty.
std::string created_handle(const std::string& line) {
    if (line.rfind("Create", 0) != 0) return {};
    const std::size_t arrow = line.rfind(") -> #");
    return arrow == std::string::npos ? std::string() : line.substr(arrow + 5);
}

// The last argument of a call's line "Name(a, b, c)".
std::string last_argument(const std::string& line) {
    const std::size_t close = line.rfind(')');
    const std::size_t comma = line.rfind(", ", close);
    if (close == std::string::npos || comma == std::string::npos) return {};
    return line.substr(comma + 2, close - comma - 2);
}

// How a form gives up the handles it creates besides the event's own, which
// every form destroys: the issues form hands each one to its parent
// (AppendEventToArray, AppendValueToParentW) and destroys none; the results
// form destroys each one, appended or not.
enum class disposal { by_appending, by_destroying };

// Handles the collector made that the run did not give up that way, and
// "Uninit" when Init succeeded without a matching Uninit.
std::vector<std::string> left_behind(const std::vector<std::string>& journal, disposal rule) {
    std::set<std::string> open;
    std::string root;
    bool initialised = false;
    for (const std::string& line : journal) {
        if (line == "Init() -> 0") initialised = true;
        if (line == "Uninit()") initialised = false;
        if (const std::string handle = created_handle(line); !handle.empty()) {
            open.insert(handle);
            if (line.rfind("CreateEcEventW(", 0) == 0) root = handle;
        }
        if (line.rfind("DestroyEvent(", 0) == 0) open.erase(line.substr(13, line.size() - 14));
        if (rule == disposal::by_appending &&
            (line.rfind("AppendEventToArray(", 0) == 0 || line.rfind("AppendValueToParentW(", 0) == 0)) {
            const std::string value = last_argument(line);
            if (value != root) open.erase(value);
        }
    }
    std::vector<std::string> left(open.begin(), open.end());
    if (initialised) left.push_back("Uninit");
    return left;
}

// Whether `got` is the event `clean` sent, except for common fields whose
// registry value could not be read: the reader then answers empty, and the
// field takes its default ("sensor_name"), goes out empty ("anon_id",
// "zv_product_version") or is left out ("cproducts"), as with a missing value.
bool same_event_but_registry_defaults(const std::vector<std::string>& got, const std::vector<std::string>& clean) {
    static const std::map<std::string, std::string> defaults = {{"AddKeyValueEventW(#1, sensor_name, ",
                                                                 "com.zentravo.orvik"},
                                                                {"AddKeyValueEventW(#1, anon_id, ", ""},
                                                                {"AddKeyValueEventW(#1, zv_product_version, ", ""}};
    std::size_t g = 0;
    std::size_t c = 0;
    while (g < got.size() && c < clean.size()) {
        if (got[g] == clean[c]) {
            ++g, ++c;
            continue;
        }
        if (clean[c].rfind("AddKeyValueEventW(#1, cproducts, ", 0) == 0) {
            ++c;
            continue;
        }
        bool defaulted = false;
        for (const auto& [prefix, value] : defaults)
            defaulted = defaulted || (clean[c].rfind(prefix, 0) == 0 && got[g] == prefix + value + ")");
        if (!defaulted) return false;
        ++g, ++c;
    }
    return g == got.size() && c == clean.size();
}

std::size_t committed_bytes() {
    PROCESS_MEMORY_COUNTERS_EX counters{};
    counters.cb = sizeof counters;
    ::GetProcessMemoryInfo(::GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                           sizeof counters);
    return counters.PrivateUsage;
}

DWORD handle_count() {
    DWORD count = 0;
    ::GetProcessHandleCount(::GetCurrentProcess(), &count);
    return count;
}

// --- The cases -------------------------------------------------------------

constexpr std::uint32_t ok = 0;
constexpr std::uint32_t not_enough_memory = 8;
constexpr std::uint32_t no_result_file = static_cast<std::uint32_t>(-120);
constexpr std::uint32_t report_unreadable = static_cast<std::uint32_t>(-22);

constexpr char ioc_report[] = R"({"ctc_version": "4.1", "Results": [
  {"ThreatName": "Alpha", "Score": 85,
   "IOCs": [{"IOCValue": "C:\\Users\\J\u00f6rg\\a.exe"}, {"IOCValue": "185.220.101.7"}]},
  {"ThreatName": "Beta", "Score": 40.5, "IOCs": []},
  {"ThreatName": "Alpha", "Score": 70, "IOCs": [{"IOCValue": "HKCU\\Run\\updater"}]}]})";
constexpr char ior_report[] = R"({"ctc_version": "4.1", "routines": [
  {"routineId": 6, "category": 1, "level": 3}, {"routineId": 9, "category": 2},
  {"routineId": 198, "level": 3}, {"routineId": 0, "level": 1}]})";

struct sweep_case {
    const char* label;
    std::vector<std::wstring> options; // after --name=
    const char* report;                // the scan's report, or null
    bool logging;                      // file and debugger sinks on at every level
    disposal children;                 // how the event's form gives up its children and arrays
    std::set<std::uint32_t> codes;     // what a run may answer
};

std::ostream& operator<<(std::ostream& out, const sweep_case& c) { return out << c.label; }

const std::set<std::uint32_t> plain_codes = {ok, not_enough_memory};
const std::set<std::uint32_t> scan_codes = {ok, not_enough_memory, no_result_file, report_unreadable};

const std::vector<std::wstring> feature = {L"--name=m_feature_opened", L"--feature=scan", L"--subfeature=quick"};
const std::vector<std::wstring> update = {
    L"--name=m_product_updated", L"--update_status=success",    L"--error_code=0",
    L"--update_ring=stable",     L"--update_trigger=scheduled", L"--update_step=install",
    L"--update_type=full",       L"--update_location=cdn",      L"--update_duration=42"};
const std::vector<std::wstring> ioc = {L"--name=m_ioc_scan_ran"};
const std::vector<std::wstring> ior = {L"--name=m_ior_scan_ran"};

const sweep_case cases[] = {
    {"feature opened", feature, nullptr, false, disposal::by_appending, plain_codes},
    {"product updated", update, nullptr, false, disposal::by_appending, plain_codes},
    {"ioc scan ran", ioc, ioc_report, false, disposal::by_destroying, scan_codes},
    {"ior scan ran", ior, ior_report, false, disposal::by_appending, scan_codes},
    {"feature opened logged", feature, nullptr, true, disposal::by_appending, plain_codes},
    {"product updated logged", update, nullptr, true, disposal::by_appending, plain_codes},
    {"ioc scan ran logged", ioc, ioc_report, true, disposal::by_destroying, scan_codes},
    {"ior scan ran logged", ior, ior_report, true, disposal::by_appending, scan_codes},
};

// A module handle freed at the end of the scope.
struct module_free {
    void operator()(HMODULE module) const noexcept { ::FreeLibrary(module); }
};
using module_ptr = std::unique_ptr<std::remove_pointer_t<HMODULE>, module_free>;

template <typename Function>
Function control(HMODULE module, const char* name) {
    const FARPROC address = ::GetProcAddress(module, name);
    if (address == nullptr) throw std::runtime_error(std::string("no export ") + name);
    return reinterpret_cast<Function>(reinterpret_cast<void*>(address));
}

class AllocationSweep : public ::testing::TestWithParam<sweep_case> {
protected:
    void SetUp() override {
        give_consent(true);
        const std::wstring product = L"SOFTWARE\\Zentravo Tavrin";
        set_reg_string(HKEY_LOCAL_MACHINE, product, L"sensor_name", L"sweep-sensor");
        set_reg_string(HKEY_LOCAL_MACHINE, product, L"anon_id", L"5f0c2a9e-7d41-4b8e-9a63-0d2c11e4b7aa");
        set_reg_string(HKEY_LOCAL_MACHINE, product, L"product_version", L"2.0.0.20");
        set_reg_string(HKEY_LOCAL_MACHINE, product, L"s_products", L"p1,p2");

        const sweep_case& c = GetParam();
        arguments_ = c.options;
        if (c.report != nullptr) {
            const std::wstring id = L"a11c0de5-0000-4000-8000-" + std::to_wstring(::GetCurrentProcessId()) + L"0000";
            ASSERT_TRUE(scan::ScanGetResultFileName(report_path_, id));
            write_file_bytes(report_path_, c.report);
            arguments_.push_back(L"--id=" + id);
        }
        if (c.logging) {
            config_.values = {{L"orvik/logging.folder", logs_.path()},
                              {L"orvik/logging.info", L"6"},
                              {L"orvik/logging.warning", L"6"},
                              {L"orvik/logging.error", L"6"}};
            offered_config = &config_;
        }
        for (const std::wstring& argument : arguments_) argv_.push_back(argument.c_str());

        registered_run = nullptr;
        module_.reset(::LoadLibraryW((program_folder() + L"\\zvzph_alloc_fault.dll").c_str()));
        ASSERT_NE(module_, nullptr);
        ASSERT_NE(registered_run, nullptr) << "the variant registered no run entry";
        arm_ = control<zv_alloc_fault::arm_fn>(module_.get(), "zv_alloc_fault_arm");
        calls_ = control<zv_alloc_fault::calls_fn>(module_.get(), "zv_alloc_fault_calls");
        hit_ = control<zv_alloc_fault::hit_fn>(module_.get(), "zv_alloc_fault_hit");
        live_ = control<zv_alloc_fault::live_fn>(module_.get(), "zv_alloc_fault_live");
    }

    void TearDown() override {
        offered_config = nullptr;
        module_.reset();
        if (!report_path_.empty()) ::DeleteFileW(report_path_.c_str());
    }

    struct outcome {
        std::uint32_t code = 0;
        bool hit = false;
        std::vector<std::string> journal;
        bool collector_left_loaded = false;
        std::int64_t blocks_kept = 0;
    };

    // One run with allocation `fail_at` failing (0: none), against a freshly
    // loaded collector double that this program releases again afterwards.
    outcome run(std::uint64_t fail_at) {
        outcome result;
        {
            collector_double collector(L"qelvo.dll");
            const std::int64_t live_before = live_();
            arm_(fail_at);
            result.code = registered_run(static_cast<int>(argv_.size()), argv_.data());
            result.hit = hit_() != 0;
            result.blocks_kept = live_() - live_before;
            result.journal = collector.journal();
        }
        result.collector_left_loaded = ::GetModuleHandleW(L"qelvo.dll") != nullptr;
        return result;
    }

    scoped_hklm_override hklm_;
    scratch_folder logs_;
    sweep_config config_;
    std::wstring report_path_;
    std::vector<std::wstring> arguments_;
    std::vector<const wchar_t*> argv_;
    module_ptr module_;
    zv_alloc_fault::arm_fn arm_ = nullptr;
    zv_alloc_fault::calls_fn calls_ = nullptr;
    zv_alloc_fault::hit_fn hit_ = nullptr;
    zv_alloc_fault::live_fn live_ = nullptr;
};

TEST_P(AllocationSweep, EveryFailedAllocationEndsTheRunCleanly) {
    const sweep_case& c = GetParam();

    // The first runs fill what a thread keeps for good: the loader's and the
    // runtime's lazy state, and the C++ runtime's per-thread exception state,
    // which the first exception on a thread allocates and the thread's exit
    // frees. The clean run after them counts what every run allocates.
    ASSERT_EQ(run(0).code, ok);
    ASSERT_EQ(run(1).code, not_enough_memory);
    const outcome clean = run(0);
    ASSERT_EQ(clean.code, ok);
    ASSERT_EQ(clean.blocks_kept, 0) << "a run without faults keeps blocks";
    ASSERT_TRUE(left_behind(clean.journal, c.children).empty());
    const std::uint64_t total = calls_();
    ASSERT_GT(total, 0u);

    const std::size_t committed_before = committed_bytes();
    const DWORD handles_before = handle_count();
    std::map<std::uint32_t, unsigned> answers;
    for (std::uint64_t n = 1; n <= total + 1; ++n) {
        const outcome got = run(n);
        ++answers[got.code];
        SCOPED_TRACE("allocation " + std::to_string(n) + " of " + std::to_string(total) + " failed, run_ gave " +
                     std::to_string(static_cast<std::int32_t>(got.code)));
        EXPECT_EQ(got.hit, n <= total) << "the run's allocations differ from the counted run's";
        EXPECT_TRUE(c.codes.count(got.code)) << "an undocumented code";
        EXPECT_FALSE(got.collector_left_loaded) << "the collector was left loaded";
        EXPECT_EQ(left_behind(got.journal, c.children), std::vector<std::string>{})
            << "handles the run did not dispose of";
        EXPECT_EQ(got.blocks_kept, 0) << "blocks the run did not give back";
        if (got.code == ok) {
            EXPECT_TRUE(same_event_but_registry_defaults(got.journal, clean.journal))
                << "answered 0 for another event:\n"
                << ::testing::PrintToString(got.journal);
        }
        if (HasFailure()) break; // one case's trace is enough to mend it
    }
    EXPECT_EQ(handle_count(), handles_before) << "handles leaked across the sweep";
    // Heap pages may stay committed for reuse; a leak of every run would show
    // as many times the runs' own size.
    EXPECT_LT(committed_bytes(), committed_before + std::size_t{256} * 1024) << "memory leaked across the sweep";

    std::ostringstream summary;
    summary << c.label << ": " << total << " allocations; answers";
    for (const auto& [code, count] : answers) summary << ' ' << static_cast<std::int32_t>(code) << " x" << count;
    std::cout << summary.str() << '\n';
    RecordProperty("allocations", static_cast<int>(total));
}

INSTANTIATE_TEST_SUITE_P(Events, AllocationSweep, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<sweep_case>& param) {
                             return case_name(param.param.label);
                         });

} // namespace
} // namespace zvtest

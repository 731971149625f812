// app::send_to_zephal: the one way an event reaches the collector. Each call
// loads the collector, creates one event, adds the handler's fields, the
// report's arrays and the common fields, submits it and releases everything.
#include "application.h"

#include "event_envelope.h"
#include "qelvo_api.h"
#include "common/scan_reports.h"
#include "common/text_utils.h"

#include <string_view>
#include <vector>

namespace {

// app::send_to_zephal is a member of the application object, whose lines carry its unit.
constexpr wchar_t log_source[] = L"src/zephal/zvzph.dll/application";
constexpr wchar_t function[] = L"app::send_to_zephal";

// A child event or array handle destroyed at the end of its scope (also when
// it is null: the collector accepts that and does nothing).
class scoped_collector_handle final {
public:
    scoped_collector_handle(const qelvo_api& api, qelvo::handle handle) noexcept : api_(api), handle_(handle) {}
    ~scoped_collector_handle() { api_.DestroyEvent(handle_); }
    scoped_collector_handle(const scoped_collector_handle&) = delete;
    scoped_collector_handle& operator=(const scoped_collector_handle&) = delete;
    qelvo::handle get() const noexcept { return handle_; }

private:
    const qelvo_api& api_;
    qelvo::handle handle_;
};

// The flow every form shares. `add_arrays(api, event)` adds the report's
// content and answers 0, or the code that ends the event unsent.
template <typename AddArrays>
std::uint32_t submit_event(const std::wstring& name, const event_fields& fields, bool with_cproducts,
                           AddArrays&& add_arrays) {
    if (current_app == nullptr) {
        ORVIK_LOG_FAILURE(function, L"app::send_to_zephal failed.", zv_result::no_application, name.c_str());
        return zv_result::no_application;
    }
    ORVIK_LOG_INFO(function, L"'%s')", name.c_str());

    const std::wstring library = qelvo_library_path();
    std::uint32_t error = 0;
    qelvo_open_failure failure;
    event_guard guard(OpenQelvo(library.c_str(), error, &failure));
    if (guard.api() == nullptr) {
        ORVIK_LOG_FAILURE(function, L"LoadQelvo failed.", error, library.c_str());
        // Which of the causes that share the code it was.
        if (failure.missing_entry_point != nullptr)
            ORVIK_LOG_INFO(function, L"LoadQelvo: the collector lacks the entry point %s", failure.missing_entry_point);
        else if (failure.init_failed)
            ORVIK_LOG_INFO(function, L"LoadQelvo: Init returned %lu", static_cast<unsigned long>(failure.init_result));
        else
            ORVIK_LOG_INFO(function, L"LoadQelvo: the collector did not load");
        return error;
    }
    const qelvo_api& api = *guard.api();

    const qelvo::event_descriptor descriptor = make_event_descriptor(name);
    guard.set_event(api.CreateEcEventW(&descriptor));
    const qelvo::handle event = guard.event();
    if (event == nullptr) {
        ORVIK_LOG_FAILURE(function, L"CreateEcEventW failed.", zv_result::event_not_created, nullptr);
        return zv_result::event_not_created;
    }

    for (const auto& [key, value] : fields) api.AddKeyValueEventW(event, key.c_str(), value.c_str());

    if (const std::uint32_t result = add_arrays(api, event); result != zv_result::ok) return result;

    add_common_fields(api, event, fields, with_cproducts, current_app->personalized_security_tips);

    const std::uint32_t status = api.SubmitEvent(event, qelvo::submit_flags, qelvo::submit_reserved);
    if (status != 0) {
        ORVIK_LOG_FAILURE(function, L"SubmitEvent failed.", status, nullptr);
        return status;
    }
    ORVIK_LOG_INFO(function, L"'%s'=ok", name.c_str());
    return zv_result::ok;
}

std::uint32_t array_failed(const wchar_t* message) {
    ORVIK_LOG_FAILURE(function, message, zv_result::not_enough_memory, nullptr);
    return zv_result::not_enough_memory;
}

// "count" and the "issues" array: one child per routine with an identifier
// and a name.
std::uint32_t add_issues(const qelvo_api& api, qelvo::handle event, const orvik::ior_report& report) {
    api.AddKeyValueEventInt64W(event, L"count", static_cast<std::int64_t>(report.routines.size()));
    const qelvo::handle issues = api.CreateArrayOfEvents();
    if (issues == nullptr) return array_failed(L"CreateArrayOfEvents failed.");
    for (const orvik::ior_routine& routine : report.routines) {
        if (routine.routine_id <= 0 || routine.routine_name.empty()) continue;
        const qelvo::handle child = api.CreateChildEvent();
        if (child == nullptr) continue;
        api.AddKeyValueEventInt64W(child, L"routine_id", routine.routine_id);
        if (routine.category != -1) api.AddKeyValueEventInt64W(child, L"category", routine.category);
        if (routine.level != -1) api.AddKeyValueEventInt64W(child, L"level", routine.level);
        api.AppendEventToArray(issues, child);
    }
    api.AppendValueToParentW(event, L"issues", issues);
    return zv_result::ok;
}

// One child of "results" with its indicator array; both handles are destroyed
// when the child's turn ends, the array first, also when either is null.
class result_child final {
public:
    explicit result_child(const qelvo_api& api) noexcept : api_(api) {}
    ~result_child() {
        api_.DestroyEvent(iocs);
        api_.DestroyEvent(child);
    }
    result_child(const result_child&) = delete;
    result_child& operator=(const result_child&) = delete;

    qelvo::handle child = nullptr;
    qelvo::handle iocs = nullptr;

private:
    const qelvo_api& api_;
};

// The "results" array (one child per result, with its threat name and
// indicator values) and "threats_found" (distinct names of the results that
// have indicators, in order of first occurrence).
std::uint32_t add_results(const qelvo_api& api, qelvo::handle event, const orvik::ioc_report& report) {
    // The names of the results with indicators, as sent; "threats_found" takes
    // each of them once.
    std::vector<std::wstring_view> threats;
    threats.reserve(report.results().size());
    std::wstring value; // each indicator's text, in one reused buffer
    {
        const qelvo::handle created = api.CreateArrayOfEvents();
        if (created == nullptr) return array_failed(L"CreateArrayOfEvents failed.");
        const scoped_collector_handle results(api, created);
        for (const orvik::ioc_result& result : report.results()) {
            result_child entry(api);
            entry.child = api.CreateChildEvent();
            if (entry.child == nullptr) continue;
            // The report keeps a NUL after each name.
            api.AddKeyValueEventW(entry.child, L"threat_name", result.threat_name.data());
            entry.iocs = api.CreateArrayOfEvents();
            if (entry.iocs == nullptr) continue;
            for (const orvik::ioc_indicator& indicator : result.iocs) {
                orvik::utf8_to_utf16(indicator.value, value);
                api.AppendStringToArrayW(entry.iocs, value.c_str());
            }
            api.AppendValueToParentW(entry.child, L"iocs", entry.iocs);
            api.AppendEventToArray(results.get(), entry.child);
            if (!result.iocs.empty()) threats.push_back(result.threat_name);
        }
        api.AppendValueToParentW(event, L"results", results.get());
    }
    const qelvo::handle created = api.CreateArrayOfStrings();
    if (created == nullptr) return array_failed(L"CreateArrayOfStrings failed.");
    const scoped_collector_handle names(api, created);
    for (const std::size_t first : orvik::first_occurrences(threats))
        api.AppendStringToArrayW(names.get(), threats[first].data());
    api.AppendValueToParentW(event, L"threats_found", names.get());
    return zv_result::ok;
}

} // namespace

std::uint32_t app::send_to_zephal(const std::wstring& name, const event_fields& fields) {
    return submit_event(name, fields, false, [](const qelvo_api&, qelvo::handle) { return zv_result::ok; });
}

std::uint32_t app::send_to_zephal(const std::wstring& name, const event_fields& fields,
                                  const orvik::ior_report& report) {
    return submit_event(name, fields, true, [&report](const qelvo_api& api, qelvo::handle event) {
        return add_issues(api, event, report);
    });
}

std::uint32_t app::send_to_zephal(const std::wstring& name, const event_fields& fields,
                                  const orvik::ioc_report& report) {
    return submit_event(name, fields, true, [&report](const qelvo_api& api, qelvo::handle event) {
        return add_results(api, event, report);
    });
}

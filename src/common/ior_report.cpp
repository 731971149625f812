// The IoR report reader: the security routines of an indicator-of-risk scan
// that ran successfully and found an issue, read from the scan's JSON result
// file in one pass and named from the routine table.
#include "common/scan_reports.h"

#include "common/report_file.h"
#include "common/report_json.h"
#include "common/text_utils.h"

#include <string>
#include <utility>

namespace orvik {

namespace {

using report_json::kind;
using report_json::scalar_context;

// One element of "routines": an object whose last "routineId" is a number
// naming a routine, whose last "status" is exactly "ok" and whose last
// "triggered" is true; "category" and "level" are kept when numbers.
class routine_context final : public report_json::object_context {
public:
    using object_context::object_context;

    template <typename Iter>
    bool parse_object_item(picojson::input<Iter>& in, const std::string& key) {
        if (report_json::is_key(key, "routineId")) return read_number(in, routine_id_);
        if (report_json::is_key(key, "category")) return read_number(in, category_);
        if (report_json::is_key(key, "level")) return read_number(in, level_);
        if (report_json::is_key(key, "status"))
            return report_json::read_scalar(state_, in, true, [this](const scalar_context& value) {
                is_ok_ = value.value_kind() == kind::string && value.string() == "ok";
            });
        if (report_json::is_key(key, "triggered"))
            return report_json::read_scalar(state_, in, false,
                                            [this](const scalar_context& value) { triggered_ = value.is_true(); });
        return skip(in);
    }

    // The routine when the element is one; false otherwise.
    bool to_routine(ior_routine& routine) const {
        if (!is_object() || !routine_id_.present || routine_id_.value < 1) return false;
        const std::wstring_view name = routine_name(routine_id_.value);
        if (name.empty()) return false;
        if (!is_ok_ || !triggered_) return false;
        routine.routine_id = routine_id_.value;
        routine.routine_name = name;
        routine.category = category_.present ? category_.value : -1;
        routine.level = level_.present ? level_.value : -1;
        return true;
    }

private:
    struct number_member {
        bool present = false; // the last occurrence was a number
        std::int32_t value = 0;
    };

    template <typename Iter>
    bool read_number(picojson::input<Iter>& in, number_member& member) {
        return report_json::read_scalar(state_, in, false, [&member](const scalar_context& value) {
            member.present = value.is_number();
            if (member.present) member.value = value.to_int32();
        });
    }

    bool is_ok_ = false; // the last "status" was exactly "ok"
    bool triggered_ = false;
    number_member routine_id_;
    number_member category_;
    number_member level_;
};

// The value of the root's "routines": when an array, its routines in order.
class routine_list final : public report_json::list_context<ior_report> {
public:
    static constexpr std::string_view key = "routines";

    using list_context::list_context;

    template <typename Iter>
    bool parse_array_item(picojson::input<Iter>& in, std::size_t) {
        routine_context element(state_);
        if (!picojson::_parse(element, in)) return false;
        ior_routine routine;
        if (element.to_routine(routine)) report_.routines.push_back(routine);
        return true;
    }
};

} // namespace

bool parse_ior_report(ior_report& report, std::string_view text) {
    return report_json::parse_report<routine_list>(report, std::string(text));
}

bool read_ior_report(ior_report& report, const wchar_t* path) {
    std::string text;
    return read_text_file(path, text) && report_json::parse_report<routine_list>(report, std::move(text));
}

} // namespace orvik

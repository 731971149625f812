// The IoR report reader: the security routines of an indicator-of-risk scan
// that ran successfully and found an issue, read from the scan's JSON result
// file in one pass and named from the routine table.
#include "common/scan_reports.h"

#include "common/report_file.h"
#include "common/report_diagnostic.h"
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

    // Why the element is no routine, in the order the rules are applied, or
    // `none` for a routine.
    enum class skip_rule : unsigned char { none, not_object, no_id, id_below_one, no_name, not_ok, not_triggered };
    skip_rule why_skipped() const noexcept {
        if (!is_object()) return skip_rule::not_object;
        if (!routine_id_.present) return skip_rule::no_id;
        if (routine_id_.value < 1) return skip_rule::id_below_one;
        if (routine_name(routine_id_.value).empty()) return skip_rule::no_name;
        if (!is_ok_) return skip_rule::not_ok;
        if (!triggered_) return skip_rule::not_triggered;
        return skip_rule::none;
    }
    std::string why_skipped_text() const {
        const std::string id = std::to_string(routine_id_.value);
        switch (why_skipped()) {
        case skip_rule::none: break;
        case skip_rule::not_object: return "skipped: not an object";
        case skip_rule::no_id: return "skipped: no \"routineId\" that is a number";
        case skip_rule::id_below_one: return "skipped: \"routineId\" reads as " + id + ", below 1";
        case skip_rule::no_name: return "skipped: \"routineId\" " + id + " names no routine (1 to 310 do)";
        case skip_rule::not_ok: return "skipped: \"status\" is not the string \"ok\"";
        case skip_rule::not_triggered: return "skipped: \"triggered\" is not true";
        }
        return {};
    }

    // The routine when the element is one; false otherwise.
    bool to_routine(ior_routine& routine) const {
        if (why_skipped() != skip_rule::none) return false;
        const std::wstring_view name = routine_name(routine_id_.value);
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
    bool parse_array_item(picojson::input<Iter>& in, std::size_t index) {
        const std::size_t start = state_.offset();
        routine_context element(state_);
        if (!picojson::_parse(element, in)) return false;
        ior_routine routine;
        if (element.to_routine(routine))
            report_.routines.push_back(routine);
        else if (state_.diagnostic != nullptr)
            state_.note_skipped(start, key.data(), index, element.why_skipped_text());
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

bool diagnose_ior_report(ior_report& report, const wchar_t* path, report_diagnostic& diagnostic) {
    std::string text;
    return diagnose_report_file(path, text, diagnostic) &&
           report_json::parse_report<routine_list>(report, std::move(text), &diagnostic);
}

} // namespace orvik

// The IoC report reader: threats found by an indicator-of-compromise scan, each
// with its score and indicators, read from the scan's JSON result file in one
// pass that keeps only what the event sends.
#include "common/scan_reports.h"

#include "common/report_diagnostic.h"
#include "common/report_file.h"
#include "common/report_json.h"
#include "common/text_utils.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvik {

namespace {

using report_json::kind;
using report_json::parse_state;
using report_json::scalar_context;
using report_json::skip_context;

// One element of "IOCs": an object gives an indicator, whose value is its last
// "Value" when that is a string.
class indicator_context final : public report_json::object_context {
public:
    using object_context::object_context;

    template <typename Iter>
    bool parse_object_item(picojson::input<Iter>& in, const std::string& key) {
        if (!report_json::is_key(key, "Value")) return skip(in);
        return report_json::read_scalar(state_, in, true, [this](const scalar_context& value) {
            value_ = value.value_kind() == kind::string ? value.string() : std::string_view();
        });
    }

    // The indicator's value, a view of the report's text; empty when it has none.
    std::string_view value() const noexcept { return value_; }

private:
    std::string_view value_;
};

// The value of an element's "IOCs": when an array, one indicator per element
// that is an object, in order, added to `values`. `result` is the element's
// index in "Results", for the notes of a diagnostic.
class indicator_list final : public skip_context {
public:
    indicator_list(parse_state& state, std::vector<std::string_view>& values, std::size_t result) noexcept
        : skip_context(state), values_(values), result_(result) {}

    bool parse_array_start() noexcept {
        is_array_ = true;
        return enter();
    }
    template <typename Iter>
    bool parse_array_item(picojson::input<Iter>& in, std::size_t index) {
        const std::size_t start = state_.offset();
        indicator_context element(state_);
        if (!picojson::_parse(element, in)) return false;
        if (element.is_object())
            values_.push_back(element.value());
        else if (state_.diagnostic != nullptr)
            state_.note_skipped(start, "Results", result_, "IOCs", index, "skipped: not an object");
        return true;
    }
    bool is_array() const noexcept { return is_array_; }

private:
    std::vector<std::string_view>& values_;
    std::size_t result_;
    bool is_array_ = false;
};

// One element of "Results": an object with a number "Score" of 0 or more and
// a string "ThreatName" is a threat; its last "IOCs", when an array, gives the
// indicators, whose values it collects in `values` (reused by every element).
class result_context final : public report_json::object_context {
public:
    result_context(parse_state& state, std::vector<std::string_view>& values, std::size_t index) noexcept
        : object_context(state), values_(values), index_(index) {
        values_.clear();
    }

    template <typename Iter>
    bool parse_object_item(picojson::input<Iter>& in, const std::string& key) {
        if (report_json::is_key(key, "Score"))
            return report_json::read_scalar(state_, in, false, [this](const scalar_context& value) {
                has_score_ = value.is_number();
                if (has_score_) score_ = value.to_int32();
            });
        if (report_json::is_key(key, "ThreatName"))
            return report_json::read_scalar(state_, in, true, [this](const scalar_context& value) {
                has_name_ = value.value_kind() == kind::string;
                name_ = value.string();
            });
        if (report_json::is_key(key, "IOCs")) {
            // The last "IOCs" wins: a later one that is no array leaves none.
            values_.clear();
            const std::size_t start = state_.offset();
            indicator_list list(state_, values_, index_);
            if (!picojson::_parse(list, in)) return false;
            if (!list.is_array() && state_.diagnostic != nullptr)
                state_.note_skipped(start, "Results", index_, "\"IOCs\" is not an array: no indicators");
            return true;
        }
        return skip(in);
    }

    bool is_threat() const noexcept { return is_object() && has_score_ && score_ >= 0 && has_name_; }
    // Why the element is no threat, in the order the rules are applied.
    std::string why_not_a_threat() const {
        if (!is_object()) return "skipped: not an object";
        if (!has_score_) return "skipped: no \"Score\" that is a number";
        if (score_ < 0) return "skipped: \"Score\" reads as " + std::to_string(score_) + ", below 0";
        return "skipped: no \"ThreatName\" that is a string";
    }
    std::int32_t score() const noexcept { return score_; }
    std::string_view name() const noexcept { return name_; } // UTF-8, a view of the report's text

private:
    std::vector<std::string_view>& values_;
    std::size_t index_;
    std::string_view name_;
    bool has_score_ = false;
    bool has_name_ = false;
    std::int32_t score_ = 0;
};

// Threat names repeat: a report names a few hundred threats over many
// results. The first result of each UTF-8 name is noted in a table of slots
// found by a hash of the name, so that a result repeating a name shares its
// converted text instead of converting and storing it again. A name is looked
// for in a window of a few slots from its hash's; when none holds it, it takes
// an empty one, or else the first of the window: whatever the names (and
// whatever they hash to), a name costs at most a few comparisons more than
// converting it.
class name_slots final {
public:
    struct slot {
        std::string_view name;  // UTF-8, a view of the report's text
        std::size_t result = 0; // the index of a result of that name in the report, plus one; 0: empty
    };

    // The slot that holds `name`, or the one to note it in (its result is
    // then not that name's).
    slot& of(std::string_view name) {
        if (slots_.empty()) slots_.resize(slot_count);
        const std::size_t home = std::hash<std::string_view>{}(name);
        slot* empty = nullptr;
        for (std::size_t i = 0; i < window; ++i) {
            slot& candidate = slots_[(home + i) & (slot_count - 1)];
            if (candidate.result == 0) {
                if (empty == nullptr) empty = &candidate;
            } else if (candidate.name == name) {
                return candidate;
            }
        }
        return empty != nullptr ? *empty : slots_[home & (slot_count - 1)];
    }
    void clear() noexcept { slots_.clear(); }

private:
    static constexpr std::size_t slot_count = 4096;
    static constexpr std::size_t window = 8;
    std::vector<slot> slots_;
};

// The value of the root's "Results": when an array, its threats in order.
// The indicator values stay where they stand in the report's text, which the
// report keeps; only the names are stored, converted, each repeated name once
// as long as its slot holds it.
class result_list final : public report_json::list_context<ioc_report> {
public:
    static constexpr std::string_view key = "Results";

    using list_context::list_context;

    // Before each occurrence of the key: the results so far are dropped.
    void begin() {
        list_context::begin();
        names_.clear();
    }

    template <typename Iter>
    bool parse_array_item(picojson::input<Iter>& in, std::size_t index) {
        const std::size_t start = state_.offset();
        result_context element(state_, values_, index);
        if (!picojson::_parse(element, in)) return false;
        if (!element.is_threat()) {
            if (state_.diagnostic != nullptr) state_.note_skipped(start, key.data(), index, element.why_not_a_threat());
            return true;
        }
        name_slots::slot& slot = names_.of(element.name());
        if (slot.result != 0 && slot.name == element.name()) {
            report_.add_result_named_as(slot.result - 1, element.score(), values_.data(), values_.size());
            return true;
        }
        // A name that converts to empty text (it began with NUL) is no threat.
        utf8_to_utf16(element.name(), name_);
        if (name_.empty()) {
            if (state_.diagnostic != nullptr)
                state_.note_skipped(start, key.data(), index, "skipped: \"ThreatName\" is empty");
            return true;
        }
        report_.add_result_viewing(name_, element.score(), values_.data(), values_.size());
        slot = {element.name(), report_.results().size()};
        return true;
    }

    static void keep_text(ioc_report& report, std::unique_ptr<std::string> text) { report.keep_text(std::move(text)); }

private:
    std::vector<std::string_view> values_; // the indicator values of the element being read
    std::wstring name_;                    // its threat name, converted
    name_slots names_;
};

} // namespace

bool parse_ioc_report(ioc_report& report, std::string_view text) {
    return report_json::parse_report<result_list>(report, std::string(text));
}

bool read_ioc_report(ioc_report& report, const wchar_t* path) {
    std::string text;
    return read_text_file(path, text) && report_json::parse_report<result_list>(report, std::move(text));
}

bool diagnose_ioc_report(ioc_report& report, const wchar_t* path, report_diagnostic& diagnostic) {
    std::string text;
    return diagnose_report_file(path, text, diagnostic) &&
           report_json::parse_report<result_list>(report, std::move(text), &diagnostic);
}

} // namespace orvik

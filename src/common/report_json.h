// JSON reading shared by the scan-report readers. picojson checks the whole
// text with its own grammar, but instead of building a document it calls back
// into small parse contexts: a reader walks the structure it cares about with
// contexts of its own and keeps only the values it sends, and every other value
// goes through skip_context, which checks it and keeps nothing. A string the
// reader keeps is decoded in place, over its own escapes in the report's text
// (decoding never lengthens a string), and is then a view of that text. Nothing
// here logs or throws, except the standard allocation failure.
#pragma once

#include "common/report_diagnostic.h"
#include "common/scan_reports.h"
#include "common/text_utils.h"

#include <picojson.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orvik::report_json {

// Deepest nesting of arrays and objects that a report may use, the root
// counting as level 1. Real reports nest three or four levels; the bound keeps
// the recursive parser far from the end of the stack.
inline constexpr std::size_t max_nesting = 100;

// The parser's input over a report's text, which the reader owns and may
// write. picojson hands the contexts this input as its base class; of() gives
// it back. Strings are scanned here a run of plain bytes at a time, and
// picojson's own string rules take over at the first escape.
class input final : public picojson::input<const char*> {
public:
    explicit input(std::string& text) noexcept
        : picojson::input<const char*>(text.data(), text.data() + text.size()), first_(text.data()) {}

    static input& of(picojson::input<const char*>& in) noexcept { return static_cast<input&>(in); }

    // How far the parser has read, in bytes from the start of the text.
    std::size_t offset() const noexcept { return static_cast<std::size_t>(cur() - first_); }

    // The rest of a string whose opening quote the parser has read, decoded
    // in place; `text` then views it. False for a syntax error.
    bool take_string(std::string_view& text);
    // The same, checking the string and keeping nothing.
    bool skip_string();

private:
    // Past the plain bytes that follow the string's opening quote; true when
    // the closing quote ends them (the input is then past it).
    bool skip_plain_bytes(const char*& start, const char*& stop) noexcept;

    char* const first_; // the text, writable
};

// What one parse shares across its contexts: the nesting depth and whether a
// number beyond the range of a double was met (picojson ignores what the
// number callbacks answer, so such a number is noted and refused at the next
// container boundary and at the end).
//
// With a diagnostic (the SDK's checker; never the module), also where the
// parse failed and the elements the reader skipped. Every use of it is
// behind a test of `diagnostic`, on paths the module's reading never takes
// or that cost one comparison.
struct parse_state {
    std::size_t depth = 0;
    bool number_beyond_double = false;

    report_diagnostic* diagnostic = nullptr;
    const input* in = nullptr;                   // while the parse runs, with a diagnostic
    report_failure noted = report_failure::none; // a failure of the text met during the parse
    std::size_t failed_at = 0;                   // where the parse stopped, or `noted` was met

    // The parser's offset, for a note; 0 without a diagnostic.
    std::size_t offset() const noexcept { return diagnostic != nullptr ? in->offset() : 0; }
    // Notes a failure of the text where the parser stands; the first one counts.
    void note_failure(report_failure failure) noexcept {
        if (diagnostic == nullptr || noted != report_failure::none) return;
        noted = failure;
        failed_at = in->offset();
    }
    // Notes an element the reader skips, which starts at or after `start`.
    void note_skipped(std::size_t start, const char* list, std::size_t index, const std::string& why) const;
    void note_skipped(std::size_t start, const char* list, std::size_t index, const char* inner,
                      std::size_t inner_index, const std::string& why) const;
};

// Checks one value of any kind and keeps nothing. The reader contexts derive
// from it and hide the callbacks they need; picojson calls them statically.
class skip_context {
public:
    explicit skip_context(parse_state& state) noexcept : state_(state) {}

    bool set_null() noexcept { return true; }
    bool set_bool(bool) noexcept { return true; }
    bool set_int64(std::int64_t) noexcept { return true; }
    bool set_number(double number) noexcept { return note_number(number); }
    bool parse_string(picojson::input<const char*>& in) { return input::of(in).skip_string(); }
    // The parse recurses once per nested array or object, and enter() stops it
    // past max_nesting.
    bool parse_array_start() noexcept { return enter(); }
    template <typename Iter>
    bool parse_array_item(picojson::input<Iter>& in, std::size_t) { // NOLINT(misc-no-recursion): max_nesting
        return skip(in);
    }
    bool parse_array_stop(std::size_t) noexcept { return leave(); }
    bool parse_object_start() noexcept { return enter(); }
    template <typename Iter>
    bool parse_object_item(picojson::input<Iter>& in, const std::string&) { // NOLINT(misc-no-recursion): max_nesting
        return skip(in);
    }
    bool parse_object_stop() noexcept { return leave(); }

protected:
    // One level deeper; false past max_nesting or after a refused number.
    bool enter() noexcept {
        if (state_.number_beyond_double) return false;
        if (++state_.depth <= max_nesting) return true;
        state_.note_failure(report_failure::too_deep);
        return false;
    }
    bool leave() noexcept {
        --state_.depth;
        return !state_.number_beyond_double;
    }
    bool note_number(double number) noexcept {
        // strtod gives an infinity for a literal beyond the range of a double.
        if (!std::isfinite(number)) {
            state_.number_beyond_double = true;
            state_.note_failure(report_failure::number_out_of_range);
        }
        return true;
    }
    // Checks the next value, whatever it is, and keeps nothing.
    template <typename Iter>
    bool skip(picojson::input<Iter>& in) { // NOLINT(misc-no-recursion): bounded by max_nesting
        skip_context ignored(state_);
        return picojson::_parse(ignored, in);
    }

    parse_state& state_;
};

// The context of a value whose members matter when it is an object: it notes
// whether the value was one. A reader derives from it and adds
// parse_object_item.
class object_context : public skip_context {
public:
    using skip_context::skip_context;

    bool parse_object_start() noexcept {
        is_object_ = true;
        return enter();
    }
    bool is_object() const noexcept { return is_object_; }

private:
    bool is_object_ = false;
};

// Exact key match: same length, same bytes.
inline bool is_key(const std::string& key, std::string_view name) noexcept { return std::string_view(key) == name; }

// The kinds of a JSON value as the parser tells them apart.
enum class kind : unsigned char { none, null, boolean, integer, real, string, array, object };

// One member's value when only a scalar of it matters: its kind, and its
// number, boolean or (when kept) string, decoded in place. Arrays and objects
// are checked and skipped.
class scalar_context final : public skip_context {
public:
    scalar_context(parse_state& state, bool keep_string) noexcept : skip_context(state), keep_string_(keep_string) {}

    bool set_null() noexcept {
        kind_ = kind::null;
        return true;
    }
    bool set_bool(bool value) noexcept {
        kind_ = kind::boolean;
        boolean_ = value;
        return true;
    }
    bool set_int64(std::int64_t value) noexcept {
        kind_ = kind::integer;
        integer_ = value;
        return true;
    }
    bool set_number(double value) noexcept {
        kind_ = kind::real;
        real_ = value;
        return note_number(value);
    }
    bool parse_string(picojson::input<const char*>& in) {
        kind_ = kind::string;
        return keep_string_ ? input::of(in).take_string(string_) : input::of(in).skip_string();
    }
    bool parse_array_start() noexcept {
        kind_ = kind::array;
        return enter();
    }
    bool parse_object_start() noexcept {
        kind_ = kind::object;
        return enter();
    }

    kind value_kind() const noexcept { return kind_; }
    bool is_number() const noexcept { return kind_ == kind::integer || kind_ == kind::real; }
    bool is_true() const noexcept { return kind_ == kind::boolean && boolean_; }
    // The string, when kept; a view of the report's text.
    std::string_view string() const noexcept { return string_; }
    // The number rule applied to the value; is_number() must hold.
    std::int32_t to_int32() const noexcept;

private:
    bool keep_string_;
    std::string_view string_;
    kind kind_ = kind::none;
    bool boolean_ = false;
    std::int64_t integer_ = 0;
    double real_ = 0.0;
};

// The number rule: an integer is taken as a double, the double is truncated
// toward zero; a result outside the signed 32-bit range (or a NaN) gives
// -2147483648.
[[nodiscard]] std::int32_t to_int32(double number) noexcept;

inline std::int32_t scalar_context::to_int32() const noexcept {
    return report_json::to_int32(kind_ == kind::integer ? static_cast<double>(integer_) : real_);
}

// Parses one member value into a scalar context and hands it to `use`.
template <typename Iter, typename Use>
bool read_scalar(parse_state& state, picojson::input<Iter>& in, bool keep_string, Use&& use) {
    scalar_context value(state, keep_string);
    if (!picojson::_parse(value, in)) return false;
    use(value);
    return true;
}

// Runs the parser over the first JSON value of `text` (leading whitespace
// skipped, anything after the value ignored) with `root` as the context of
// that value. False for a syntax error, a number beyond the range of a
// double, or nesting deeper than max_nesting. Kept strings are decoded in
// place: the text is changed.
template <typename Root>
[[nodiscard]] bool parse_text(std::string& text, parse_state& state, Root& root) {
    input in(text);
    if (state.diagnostic == nullptr) return picojson::_parse(root, in) && !state.number_beyond_double;
    state.in = &in;
    const bool parsed = picojson::_parse(root, in);
    if (!parsed && state.noted == report_failure::none) state.failed_at = in.offset();
    state.in = nullptr;
    return parsed && !state.number_beyond_double;
}

// The value of the root's list member: when an array, its elements in order,
// turned into the items of `report_`. A reader derives from it, names the key
// (`key`) and adds parse_array_item, which turns an element into an item or
// skips it.
template <typename Report>
class list_context : public skip_context {
public:
    list_context(parse_state& state, Report& report) noexcept : skip_context(state), report_(report) {}

    // Called before each occurrence of the list's key: the last one wins.
    void begin() {
        report_ = Report();
        is_array_ = false;
        present_ = true;
        value_at_ = state_.offset();
    }
    bool is_array() const noexcept { return is_array_; }
    // Whether the root held the key, and where its last value starts (with a
    // diagnostic).
    bool present() const noexcept { return present_; }
    std::size_t value_at() const noexcept { return value_at_; }

    bool parse_array_start() noexcept {
        is_array_ = true;
        return enter();
    }

    // What a finished report keeps of the text it was read from: nothing,
    // unless the reader's items view it.
    static void keep_text(Report&, std::unique_ptr<std::string>) noexcept {}

protected:
    Report& report_;

private:
    bool is_array_ = false;
    bool present_ = false;
    std::size_t value_at_ = 0;
};

// The root of a report: an object whose "ctc_version" (when a string) and
// whose array `List::key` are kept. `List` is the context of that array's
// value: its begin() is called before each occurrence of the key (the last one
// wins) and its is_array() tells whether the last one was an array.
template <typename List>
class report_root final : public object_context {
public:
    report_root(parse_state& state, List& list) noexcept : object_context(state), list_(list) {}

    template <typename Iter>
    bool parse_object_item(picojson::input<Iter>& in, const std::string& key) {
        if (is_key(key, "ctc_version"))
            return read_scalar(state_, in, true, [this](const scalar_context& value) {
                has_version_ = value.value_kind() == kind::string;
                version_ = value.string();
            });
        if (is_key(key, List::key)) {
            list_.begin();
            return picojson::_parse(list_, in);
        }
        return skip(in);
    }

    // True when the last "ctc_version" was a string, whose text version() views.
    bool has_version() const noexcept { return has_version_; }
    std::string_view version() const noexcept { return version_; }

private:
    List& list_;
    std::string_view version_;
    bool has_version_ = false;
};

// How a parse of `text` (as the reader got it, before strings were decoded
// in place) ended, into the diagnostic: the failure and its position, or the
// positions of the notes.
struct parse_outcome {
    bool parsed = false;
    bool root_is_object = false;
    bool list_present = false;
    bool list_is_array = false;
    std::size_t list_at = 0;
};
void finish_diagnostic(report_diagnostic& diagnostic, std::string_view text, const parse_state& state,
                       const parse_outcome& outcome, std::string_view list_key);

// Both formats' reading of a report's text (as read_text_file gives it): the
// root must be an object holding the array `List::key`; its "ctc_version",
// when a string, is kept. `report` is written only when the answer is true.
// `diagnostic`, when given, says why the answer is false, or what the reader
// skipped.
template <typename List, typename Report>
[[nodiscard]] bool parse_report(Report& report, std::string text, report_diagnostic* diagnostic = nullptr) {
    // On the heap the text never moves, so that views of it stay valid
    // whatever its length.
    auto document = std::make_unique<std::string>(std::move(text));
    parse_state state;
    // Positions are found in the text as read: kept strings are decoded over it.
    std::string as_read;
    if (diagnostic != nullptr) {
        as_read = *document;
        state.diagnostic = diagnostic;
    }
    Report read;
    List list(state, read);
    report_root<List> root(state, list);
    const bool parsed = parse_text(*document, state, root);
    const bool accepted = parsed && root.is_object() && list.is_array();
    if (diagnostic != nullptr)
        finish_diagnostic(*diagnostic, as_read, state,
                          {parsed, root.is_object(), list.present(), list.is_array(), list.value_at()}, List::key);
    if (!accepted) return false;
    if (root.has_version()) utf8_to_utf16(root.version(), read.ctc_version);
    List::keep_text(read, std::move(document));
    report = std::move(read);
    return true;
}

} // namespace orvik::report_json

// JSON reading shared by the scan-report readers. picojson checks the whole
// text with its own grammar, but instead of building a document it calls back
// into small parse contexts: a reader walks the structure it cares about with
// contexts of its own and keeps only the values it sends, and every other value
// goes through skip_context, which checks it and keeps nothing. Nothing here
// logs or throws, except the standard allocation failure.
#pragma once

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

using input = picojson::input<const char*>;

// What one parse shares across its contexts: the nesting depth and whether a
// number beyond the range of a double was met (picojson ignores what the
// number callbacks answer, so such a number is noted and refused at the next
// container boundary and at the end).
struct parse_state {
    std::size_t depth = 0;
    bool number_beyond_double = false;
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
    template <typename Iter>
    bool parse_string(picojson::input<Iter>& in) {
        picojson::null_parse_context::dummy_str ignored;
        return picojson::_parse_string(ignored, in);
    }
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
    bool enter() noexcept { return !state_.number_beyond_double && ++state_.depth <= max_nesting; }
    bool leave() noexcept {
        --state_.depth;
        return !state_.number_beyond_double;
    }
    bool note_number(double number) noexcept {
        // strtod gives an infinity for a literal beyond the range of a double.
        if (!std::isfinite(number)) state_.number_beyond_double = true;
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

// Text that the parser decodes a string into, one byte at a time: a growing
// buffer that is cleared and reused, so a string the reader looks at costs no
// allocation once the buffer is large enough.
class text_buffer {
public:
    text_buffer() = default;
    text_buffer(const text_buffer&) = delete;
    text_buffer& operator=(const text_buffer&) = delete;

    void push_back(char c) {
        if (size_ == capacity_) grow();
        data_[size_++] = c;
    }
    void clear() noexcept { size_ = 0; }
    std::string_view view() const noexcept { return {data_.get(), size_}; }

private:
    void grow();

    std::unique_ptr<char[]> data_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

// The kinds of a JSON value as the parser tells them apart.
enum class kind : unsigned char { none, null, boolean, integer, real, string, array, object };

// One member's value when only a scalar of it matters: its kind, and its
// number, boolean or (when a buffer is given) string. Arrays and objects are
// checked and skipped.
class scalar_context final : public skip_context {
public:
    scalar_context(parse_state& state, text_buffer* text = nullptr) noexcept : skip_context(state), text_(text) {}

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
    template <typename Iter>
    bool parse_string(picojson::input<Iter>& in) {
        kind_ = kind::string;
        if (text_ == nullptr) return skip_context::parse_string(in);
        text_->clear();
        return picojson::_parse_string(*text_, in);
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
    // The number rule applied to the value; is_number() must hold.
    std::int32_t to_int32() const noexcept;

private:
    text_buffer* text_;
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
bool read_scalar(parse_state& state, picojson::input<Iter>& in, text_buffer* text, Use&& use) {
    scalar_context value(state, text);
    if (!picojson::_parse(value, in)) return false;
    use(value);
    return true;
}

// Runs the parser over the first JSON value of `text` (leading whitespace
// skipped, anything after the value ignored) with `root` as the context of
// that value. False for a syntax error, a number beyond the range of a
// double, or nesting deeper than max_nesting.
template <typename Root>
[[nodiscard]] bool parse_text(std::string_view text, parse_state& state, Root& root) {
    input in(text.data(), text.data() + text.size());
    return picojson::_parse(root, in) && !state.number_beyond_double;
}

// The value of the root's list member: when an array, its elements in order.
// A reader derives from it and adds parse_array_item, which turns an element
// into an item of `items_` or skips it.
template <typename Item>
class list_context : public skip_context {
public:
    list_context(parse_state& state, std::vector<Item>& items) noexcept : skip_context(state), items_(items) {}

    // Called before each occurrence of the list's key: the last one wins.
    void begin() noexcept {
        items_.clear();
        is_array_ = false;
    }
    bool is_array() const noexcept { return is_array_; }

    bool parse_array_start() noexcept {
        is_array_ = true;
        return enter();
    }

protected:
    std::vector<Item>& items_;

private:
    bool is_array_ = false;
};

// The root of a report: an object whose "ctc_version" (when a string) and
// whose array `list_key` are kept. `List` is the context of that array's
// value: its begin() is called before each occurrence of the key (the last one
// wins) and its is_array() tells whether the last one was an array.
template <typename List>
class report_root final : public object_context {
public:
    report_root(parse_state& state, std::string_view list_key, List& list, text_buffer& version) noexcept
        : object_context(state), list_key_(list_key), list_(list), version_(version) {}

    template <typename Iter>
    bool parse_object_item(picojson::input<Iter>& in, const std::string& key) {
        if (is_key(key, "ctc_version"))
            return read_scalar(state_, in, &version_,
                               [this](const scalar_context& value) { has_version_ = value.value_kind() == kind::string; });
        if (is_key(key, list_key_)) {
            list_.begin();
            return picojson::_parse(list_, in);
        }
        return skip(in);
    }

    // True when the last "ctc_version" was a string (its text in `version`).
    bool has_version() const noexcept { return has_version_; }

private:
    std::string_view list_key_;
    List& list_;
    text_buffer& version_;
    bool has_version_ = false;
};

} // namespace orvik::report_json

// The IoC report reader: threats found by an indicator-of-compromise scan, each
// with its score and indicators, read from the scan's JSON result file in one
// pass that keeps only what the event sends. Also the loader of result files
// that both report readers use.
#include "common/scan_reports.h"

#include "common/checked_files.h"
#include "common/report_json.h"
#include "common/text_utils.h"
#include "orvik/logging/logging.h"
#include "orvik/win/win_resource.h"

#include <io.h>

#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <utility>

namespace orvik {

namespace {

constexpr wchar_t log_source[] = L"src/common/ioc_report";
constexpr wchar_t read_text_file_name[] = L"orvik::read_text_file";

using report_json::kind;
using report_json::parse_state;
using report_json::scalar_context;
using report_json::skip_context;
using report_json::text_buffer;
using win::unique_file;

// What the elements of "Results" reuse, so that an element costs no
// allocation of its own: the decoded texts, and the indicators found so far
// as pieces of one staging text.
class result_buffers {
public:
    text_buffer threat_name;  // UTF-8, as the parser decoded it
    text_buffer value;        // an indicator's "Value" being decoded
    std::wstring name;        // the threat name converted

    // A new element, or its next "IOCs": no indicators.
    void clear_indicators() noexcept {
        staged_.clear();
        ends_.clear();
    }
    // One indicator more, with `text` as its value.
    void add_indicator(std::string_view text) {
        staged_.append(text);
        ends_.push_back(staged_.size());
    }
    // The indicators staged, as views of the staging text, valid until the
    // next change.
    const std::vector<std::string_view>& indicators() {
        views_.clear();
        std::size_t begin = 0;
        for (const std::size_t end : ends_) {
            views_.emplace_back(staged_.data() + begin, end - begin);
            begin = end;
        }
        return views_;
    }

private:
    std::string staged_;                // the values one after the other
    std::vector<std::size_t> ends_;     // where each value ends in staged_
    std::vector<std::string_view> views_;
};

// One element of "IOCs": an object gives an indicator, whose value is its last
// "Value" when that is a string.
class indicator_context final : public report_json::object_context {
public:
    indicator_context(parse_state& state, text_buffer& value) noexcept : object_context(state), value_(value) {}

    template <typename Iter>
    bool parse_object_item(picojson::input<Iter>& in, const std::string& key) {
        if (!report_json::is_key(key, "Value")) return skip(in);
        return report_json::read_scalar(state_, in, &value_, [this](const scalar_context& value) {
            has_value_ = value.value_kind() == kind::string;
        });
    }

    // The indicator's value; empty text when it has none.
    std::string_view value() const noexcept { return has_value_ ? value_.view() : std::string_view(); }

private:
    text_buffer& value_;
    bool has_value_ = false;
};

// The value of an element's "IOCs": when an array, one indicator per element
// that is an object, in order.
class indicator_list final : public skip_context {
public:
    indicator_list(parse_state& state, result_buffers& buffers) noexcept : skip_context(state), buffers_(buffers) {}

    template <typename Iter>
    bool parse_array_item(picojson::input<Iter>& in, std::size_t) {
        indicator_context element(state_, buffers_.value);
        if (!picojson::_parse(element, in)) return false;
        if (element.is_object()) buffers_.add_indicator(element.value());
        return true;
    }

private:
    result_buffers& buffers_;
};

// One element of "Results": an object with a number "Score" of 0 or more and
// a string "ThreatName" is a threat; its last "IOCs", when an array, gives the
// indicators.
class result_context final : public report_json::object_context {
public:
    result_context(parse_state& state, result_buffers& buffers) noexcept : object_context(state), buffers_(buffers) {
        buffers_.clear_indicators();
    }

    template <typename Iter>
    bool parse_object_item(picojson::input<Iter>& in, const std::string& key) {
        if (report_json::is_key(key, "Score"))
            return report_json::read_scalar(state_, in, nullptr, [this](const scalar_context& value) {
                has_score_ = value.is_number();
                if (has_score_) score_ = value.to_int32();
            });
        if (report_json::is_key(key, "ThreatName"))
            return report_json::read_scalar(state_, in, &buffers_.threat_name, [this](const scalar_context& value) {
                has_name_ = value.value_kind() == kind::string;
            });
        if (report_json::is_key(key, "IOCs")) {
            // The last "IOCs" wins: a later one that is no array leaves none.
            buffers_.clear_indicators();
            indicator_list list(state_, buffers_);
            return picojson::_parse(list, in);
        }
        return skip(in);
    }

    bool is_threat() const noexcept { return is_object() && has_score_ && score_ >= 0 && has_name_; }
    std::int32_t score() const noexcept { return score_; }

private:
    result_buffers& buffers_;
    bool has_score_ = false;
    bool has_name_ = false;
    std::int32_t score_ = 0;
};

// The value of the root's "Results": when an array, its threats in order,
// added to the report.
class result_list final : public skip_context {
public:
    result_list(parse_state& state, ioc_report& report) noexcept : skip_context(state), report_(report) {}

    // Called before each occurrence of "Results": the last one wins.
    void begin() {
        report_ = ioc_report();
        is_array_ = false;
    }
    bool is_array() const noexcept { return is_array_; }

    bool parse_array_start() noexcept {
        is_array_ = true;
        return enter();
    }
    template <typename Iter>
    bool parse_array_item(picojson::input<Iter>& in, std::size_t) {
        result_context element(state_, buffers_);
        if (!picojson::_parse(element, in)) return false;
        if (!element.is_threat()) return true;
        // A name that converts to empty text (it began with NUL) is no threat.
        utf8_to_utf16(buffers_.threat_name.view(), buffers_.name);
        if (buffers_.name.empty()) return true;
        const std::vector<std::string_view>& iocs = buffers_.indicators();
        report_.add_result(buffers_.name, element.score(), iocs.data(), iocs.size());
        return true;
    }

private:
    ioc_report& report_;
    result_buffers buffers_;
    bool is_array_ = false;
};

} // namespace

bool read_text_file(const wchar_t* path, std::string& content) {
    if (path == nullptr || *path == L'\0') return false;

    // C runtime text mode: CR LF arrives as LF. The file and its folder are
    // checked by handle first: a report is never read through a link or a
    // second name, nor from another account's file.
    win::checked_stream opened = win::open_checked_file(path, win::open_disposition::existing,
                                                        [](const wchar_t* name) { return ::_wfopen(name, L"rt"); });
    if (win::refused(opened.check))
        ORVIK_LOG_INFO(read_text_file_name, L"%s refused: %s", path, win::rule_text(opened.check));
    const unique_file file = std::move(opened.stream);
    if (!file) return false;

    const __int64 length = ::_filelengthi64(::_fileno(file.get()));
    if (length < 1) return false;
    if (static_cast<unsigned __int64>(length) >= std::numeric_limits<std::size_t>::max()) return false;
    const std::size_t size = static_cast<std::size_t>(length);

    // The text lives in one allocation of the file's size and is read into it
    // directly: a report costs its size once.
    std::string text;
    try {
        text.resize(size);
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    // Text mode may deliver fewer bytes than the file holds: it squeezes each
    // CR LF to LF in place, and a Ctrl-Z ends the read. Only the delivered
    // bytes are text; raw bytes of the file stay behind them in the buffer.
    const std::size_t got = std::fread(text.data(), 1, size, file.get());
    if (got == 0) return false;

    // A NUL among the delivered bytes ends the text.
    const void* nul = std::memchr(text.data(), '\0', got);
    text.resize(nul != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nul) - text.data()) : got);
    content = std::move(text);
    return true;
}

void ioc_report::add_result(std::wstring_view threat_name, std::int32_t score, const std::string_view* values,
                            std::size_t count) {
    // Should an allocation fail, the results stay as they were; what was
    // stored so far is unused room of the storage.
    wchar_t* name = storage_.allocate<wchar_t>(threat_name.size() + 1);
    threat_name.copy(name, threat_name.size());
    name[threat_name.size()] = L'\0';
    ioc_indicator* iocs = count != 0 ? storage_.allocate<ioc_indicator>(count) : nullptr;
    for (std::size_t i = 0; i < count; ++i) {
        char* value = storage_.allocate<char>(values[i].size());
        values[i].copy(value, values[i].size());
        new (iocs + i) ioc_indicator{std::string_view(value, values[i].size())};
    }
    results_.push_back({std::wstring_view(name, threat_name.size()), score, ioc_indicators(iocs, count)});
}

bool parse_ioc_report(ioc_report& report, std::string_view text) {
    parse_state state;
    ioc_report read;
    result_list results(state, read);
    report_json::text_buffer version;
    report_json::report_root<result_list> root(state, "Results", results, version);
    if (!report_json::parse_text(text, state, root) || !root.is_object() || !results.is_array()) return false;
    if (root.has_version()) read.ctc_version = utf8_to_utf16(version.view());
    report = std::move(read);
    return true;
}

bool read_ioc_report(ioc_report& report, const wchar_t* path) {
    std::string text;
    if (!read_text_file(path, text)) return false;
    return parse_ioc_report(report, text);
}

} // namespace orvik

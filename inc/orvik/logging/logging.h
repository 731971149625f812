// Logging of the product's modules: one call, `log_message`, and three sinks
// (log file, debugger output, console) chosen per level by a three-bit switch
// word; the words and the log folder come from the product's configuration.
//
// Call sites use the ORVIK_LOG_* macros below. They read the level's switch
// word first and do nothing else when it is zero: not even the arguments are
// evaluated. Each line names its source unit, the path of the code it speaks
// for: ORVIK_LOG_FROM and ORVIK_LOG_FAILURE_FROM take it as their first
// argument; the shorter forms use the calling unit's `log_source`, e.g.
//     namespace { constexpr wchar_t log_source[] = L"src/zephal/zvzph.dll/application"; }
#pragma once

#include "orvik/win/win_resource.h"

#include <windows.h>

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace orvik {
class iconfig;
}

namespace orvik::logging {

enum level : int { info = 0, warning = 1, error = 2 };
inline constexpr int level_count = 3;

// Bits of a switch word.
inline constexpr std::uint32_t sink_console = 1;
inline constexpr std::uint32_t sink_debugger = 2;
inline constexpr std::uint32_t sink_file = 4;
inline constexpr std::uint32_t sink_mask = sink_console | sink_debugger | sink_file;

class logger;

// Switch word per level; zero until a configuration sets them.
extern std::uint32_t log_switches[level_count];
// The logger that receives file lines, or null.
extern logger* log_target;

// Formats one message (Microsoft wide printf: %s is a wide string) and sends it
// to the sinks that `switches` (file, console) and the level's current switch
// word (debugger) select. Never fails towards its caller.
void log_message(int level, std::uint32_t switches, const wchar_t* source, int line, const wchar_t* function,
                 const wchar_t* format, ...) noexcept;

// The log file of one run. The first logger constructed while no other is
// alive becomes `log_target`. The file is opened at the first file line, at
// most once, and closed by the destructor.
class logger final {
public:
    logger() noexcept;
    ~logger();
    logger(const logger&) = delete;
    logger& operator=(const logger&) = delete;

    // Writes one formatted line to the log file, opening it on first use.
    void append(const wchar_t* format, ...) noexcept;

    // True while a file line can still be written: before the first open
    // attempt when a path is set, afterwards while the file is open.
    bool can_write() const noexcept;

    const std::wstring& folder() const noexcept { return folder_; }
    const std::wstring& path() const noexcept { return path_; }

private:
    friend void set_log_file(logger* target, const std::wstring& folder);

    // "<folder>\<host>@<library>---<process id>---.log", or empty text when that
    // path does not fit in 259 characters.
    std::wstring log_file_path(const std::wstring& folder, const std::wstring& host, const std::wstring& library,
                               unsigned long process_id);

    void open_file() noexcept;

    bool owns_target_ = false;
    std::wstring folder_;
    std::wstring path_;
    win::unique_file file_;
    bool open_tried_ = false;
    CRITICAL_SECTION lock_;
};

namespace detail {

// The last `count` characters of `text` (all of it when shorter); empty text
// for null. The result points into `text`, so it stays null-terminated.
const wchar_t* keep_last(const wchar_t* text, std::size_t count) noexcept;

// One formatted wide text. Short texts live inside the object; a longer one
// gets heap memory, and when none is available the text is not formatted.
class text_buffer final {
public:
    text_buffer() noexcept = default;
    text_buffer(const text_buffer&) = delete;
    text_buffer& operator=(const text_buffer&) = delete;

    // Formats with Microsoft wide printf rules (%s and %c take wide text) into
    // a buffer of the measured length plus `spare` characters (at least one).
    // False when the text cannot be measured or formatted, or measures zero
    // characters, or no memory is available; the held text is then empty.
    bool vformat(std::size_t spare, const wchar_t* format, va_list args) noexcept;
    bool format(const wchar_t* format, ...) noexcept;
    // Replaces the text with the pieces joined; false when out of memory.
    bool join(std::initializer_list<const wchar_t*> pieces) noexcept;
    // Replaces the text with `text` written as one line (one_line_escape);
    // false when out of memory.
    bool assign_one_line(const wchar_t* text, std::size_t length) noexcept;

    const wchar_t* c_str() const noexcept { return data_; }
    std::size_t size() const noexcept { return size_; }

private:
    bool reserve(std::size_t capacity) noexcept;
    void clear() noexcept;

    static constexpr std::size_t local_capacity = 512;
    wchar_t local_[local_capacity] = {};
    std::unique_ptr<wchar_t[]> heap_;
    wchar_t* data_ = local_;
    std::size_t capacity_ = local_capacity;
    std::size_t size_ = 0;
};

// How outside text is written into a log line so that one call stays one
// line and cannot pass for the module's own layout: C0 controls and DEL as
// \xHH, the C1 controls (U+0085 among them), U+2028, U+2029 and unpaired
// surrogates as \uHHHH, upper-case hex digits. Everything else, a backslash
// too, stays as it is, so paths keep their layout.
// The number of characters the code unit at `text[at]` takes: 1 as it is, 4
// or 6 escaped; a surrogate pair counts 1 for each of its units.
std::size_t one_line_width(const wchar_t* text, std::size_t length, std::size_t at) noexcept;
// True when nothing of `text` needs an escape.
bool is_one_line(const wchar_t* text, std::size_t length) noexcept;

// What a debugger or console line shows besides its message. The names are
// shown whole here; the line formats cut them to their columns.
struct line_context {
    int level = info;
    unsigned long process_id = 0;
    unsigned long thread_id = 0;
    const wchar_t* host = L"";
    const wchar_t* library = L"";
    const wchar_t* function = L"";
};

// The debugger line, ending in "\r\n" when `debugger_attached`. When it cannot
// be formatted, "-err- <library>] <message>" with the same end; false only
// when not even that fits in memory.
bool format_debugger_line(text_buffer& out, const line_context& context, const wchar_t* message,
                          bool debugger_attached) noexcept;

// The console line, ending in "\n"; false when it cannot be formatted.
bool format_console_line(text_buffer& out, const line_context& context, const wchar_t* message) noexcept;

} // namespace detail

// The configuration keys: "<prefix>/<suffix>" for each level's switch word,
// under the product-wide prefix and then the module's file name; the folder
// under the product-wide prefix only.
inline constexpr const wchar_t* level_key_suffixes[level_count] = {L"logging.info", L"logging.warning",
                                                                   L"logging.error"};
inline constexpr wchar_t product_prefix[] = L"orvik";
inline constexpr wchar_t folder_key[] = L"orvik/logging.folder";

// Sets the switch words and the log file of this run from `config` (the host's
// configuration object, or null: then zvorvik.dll's, when it is loaded).
void configure_logging(iconfig* config);

// The configuration object that the loaded zvorvik.dll `sibling` offers
// through its export `orvik`, or null (also for a null `sibling`).
[[nodiscard]] iconfig* sibling_configuration(HMODULE sibling) noexcept;

// ORs each level's key under every prefix into the level's word, masked to the
// sink bits. Leaves the words unchanged when `config` is null.
void read_log_switches(const std::vector<std::wstring>& prefixes, iconfig* config);

// The leading decimal integer of the key's value (orvik::leading_int); 0 when
// the key or the configuration is missing or the text is no number.
int read_config_int(iconfig* config, const wchar_t* key);

// Gives `target` its folder and the path "<folder>\<host>@<module>---<pid>---.log";
// leaves the path empty when the folder is empty or the path exceeds 259 characters.
void set_log_file(logger* target, const std::wstring& folder);

// "<folder>\<host>@<library>---<process id>---.log", or empty text when that
// path does not fit in 259 characters.
std::wstring log_file_path(const std::wstring& folder, const std::wstring& host, const std::wstring& library,
                           unsigned long process_id);

} // namespace orvik::logging

// One line at `level_` on behalf of the source unit `source_`, from the
// function named `function_`, with a format and its arguments.
#define ORVIK_LOG_FROM(source_, level_, function_, ...)                                                              \
    do {                                                                                                             \
        const std::uint32_t orvik_switches_ = ::orvik::logging::log_switches[(level_)];                              \
        if (orvik_switches_ != 0)                                                                                    \
            ::orvik::logging::log_message((level_), orvik_switches_, (source_), __LINE__, (function_), __VA_ARGS__); \
    } while (false)

#define ORVIK_LOG_AT(level_, function_, ...) ORVIK_LOG_FROM(log_source, level_, function_, __VA_ARGS__)
#define ORVIK_LOG_INFO(function_, ...) ORVIK_LOG_AT(::orvik::logging::info, function_, __VA_ARGS__)
#define ORVIK_LOG_ERROR(function_, ...) ORVIK_LOG_AT(::orvik::logging::error, function_, __VA_ARGS__)

// Entry trace: "app::run()".
#define ORVIK_TRACE(function_) ORVIK_LOG_INFO(function_, L"%s()", (function_))

// Failure line: "<message> error=<code>." followed by " '<detail>'" when a
// detail text is given (null: no detail).
#define ORVIK_LOG_FAILURE_FROM(source_, function_, message_, code_, detail_)                                          \
    do {                                                                                                              \
        const std::uint32_t orvik_switches_ = ::orvik::logging::log_switches[::orvik::logging::error];                \
        if (orvik_switches_ != 0) {                                                                                   \
            const wchar_t* const orvik_detail_ = (detail_);                                                           \
            ::orvik::logging::log_message(::orvik::logging::error, orvik_switches_, (source_), __LINE__, (function_), \
                                          L"%s error=%ld.%s%s%s", (message_), static_cast<long>(code_),               \
                                          orvik_detail_ ? L" '" : L"", orvik_detail_ ? orvik_detail_ : L"",           \
                                          orvik_detail_ ? L"'" : L"");                                                \
        }                                                                                                             \
    } while (false)

#define ORVIK_LOG_FAILURE(function_, message_, code_, detail_) \
    ORVIK_LOG_FAILURE_FROM(log_source, function_, message_, code_, detail_)

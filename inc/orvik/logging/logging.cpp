// The logger: one call, log_message, three sinks (log file, debugger output,
// console), and the log configuration read from the product's configuration.
#include "orvik/logging/logging.h"

#include "orvik/host_contract.h"
#include "orvik/istring.h"
#include "common/checked_files.h"
#include "common/text_utils.h"
#include "orvik/win/win_resource.h"

#include <io.h>
#include <share.h>

#include <cwchar>
#include <new>

namespace orvik::logging {

std::uint32_t log_switches[level_count] = {0, 0, 0};
logger* log_target = nullptr;

namespace {

constexpr wchar_t log_source[] = L"inc/orvik/logging/logging";

// Tag of each level; its second character is the level's letter.
constexpr const wchar_t* level_tags[level_count] = {L"     ", L"-wrn-", L"-err-"};

constexpr std::size_t library_column = 9;
constexpr std::size_t host_column = 8;
constexpr std::size_t file_function_column = 25;
constexpr std::size_t screen_function_column = 22;

constexpr wchar_t file_line_format[] = L"%c%-6ld* %s %-9s] %25s|  %s\n";
constexpr wchar_t debugger_line_format[] = L"%-6ld* %-6ld* %-8s %s %-9s] %22s|  %s%s";
constexpr wchar_t console_line_format[] = L"%c%-6ld* %s %-9s] %22s|  %s\n";
constexpr wchar_t replacement_format[] = L"%s(%d): logging failed. -err-. logging-format-error";
constexpr wchar_t fixed_replacement[] = L"logging failed. -err-. logging-format-error";

bool valid_level(int level) noexcept { return level >= 0 && level < level_count; }

wchar_t level_letter(int level) noexcept { return level_tags[level][1]; }

// Text after the last "\", "/" or ":" (the rule of orvik::base_name, on a
// null-terminated buffer so that a log line needs no heap for it).
const wchar_t* after_last_separator(const wchar_t* path) noexcept {
    const wchar_t* name = path;
    for (const wchar_t* c = path; *c != L'\0'; ++c)
        if (*c == L'\\' || *c == L'/' || *c == L':') name = c + 1;
    return name;
}

// Base name of a module's file, fetched afresh; empty text when the system
// does not deliver it. A path that fits MAX_PATH needs no heap. A file name
// can hold line separators (U+2028, U+2029): they are escaped as in messages.
class module_name final {
public:
    explicit module_name(HMODULE module) noexcept {
        const DWORD length = ::GetModuleFileNameW(module, local_, MAX_PATH);
        if (length == 0) return;
        if (length < MAX_PATH) {
            local_[length] = L'\0';
            name_ = after_last_separator(local_);
        } else {
            try {
                long_ = orvik::base_name(orvik::module_path(module));
                name_ = long_.c_str();
            } catch (...) {
                // Out of memory: the name prints as empty text.
                return;
            }
        }
        const std::size_t name_length = std::wcslen(name_);
        if (detail::is_one_line(name_, name_length)) return;
        escaped_.reset(new (std::nothrow) detail::text_buffer);
        name_ = escaped_ && escaped_->assign_one_line(name_, name_length) ? escaped_->c_str() : L"";
    }
    module_name(const module_name&) = delete;
    module_name& operator=(const module_name&) = delete;

    const wchar_t* get() const noexcept { return name_; }

private:
    wchar_t local_[MAX_PATH] = {};
    std::wstring long_;
    std::unique_ptr<detail::text_buffer> escaped_; // only for a name that needs escapes
    const wchar_t* name_ = L"";
};

// Writes text to standard output so that it arrives as the same characters on
// a console (wide console output) and on a pipe or file (UTF-8 bytes). A line
// that cannot be written has nowhere to be reported: the results of the C
// runtime's writes are dropped on purpose.
void write_standard_output(const wchar_t* text, std::size_t length) noexcept {
    if (length == 0 || length > static_cast<std::size_t>(INT_MAX)) return;
    // Text the process wrote through the C runtime comes first.
    (void)std::fflush(stdout);
    const int descriptor = _fileno(stdout);
    const HANDLE handle = descriptor >= 0 ? reinterpret_cast<HANDLE>(_get_osfhandle(descriptor)) : INVALID_HANDLE_VALUE;
    DWORD mode = 0;
    if (handle != INVALID_HANDLE_VALUE && handle != nullptr && ::GetConsoleMode(handle, &mode)) {
        DWORD written = 0;
        ::WriteConsoleW(handle, text, static_cast<DWORD>(length), &written, nullptr);
        return;
    }
    const int wide_length = static_cast<int>(length);
    const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, text, wide_length, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return;
    const std::size_t size = static_cast<std::size_t>(bytes);
    char local[1024];
    std::unique_ptr<char[]> heap;
    char* buffer = local;
    if (size > sizeof local) {
        heap.reset(new (std::nothrow) char[size]);
        if (!heap) return;
        buffer = heap.get();
    }
    if (::WideCharToMultiByte(CP_UTF8, 0, text, wide_length, buffer, bytes, nullptr, nullptr) != bytes) return;
    (void)std::fwrite(buffer, 1, size, stdout);
    (void)std::fflush(stdout);
}

} // namespace

// ---------------------------------------------------------------------------
// Line pieces

namespace detail {

const wchar_t* keep_last(const wchar_t* text, std::size_t count) noexcept {
    if (text == nullptr) return L"";
    const std::size_t length = std::wcslen(text);
    return length > count ? text + (length - count) : text;
}

void text_buffer::clear() noexcept {
    size_ = 0;
    data_[0] = L'\0';
}

bool text_buffer::reserve(std::size_t capacity) noexcept {
    if (capacity <= capacity_) return true;
    std::unique_ptr<wchar_t[]> bigger(new (std::nothrow) wchar_t[capacity]);
    if (!bigger) return false;
    heap_ = std::move(bigger);
    data_ = heap_.get();
    capacity_ = capacity;
    return true;
}

bool text_buffer::vformat(std::size_t spare, const wchar_t* format, va_list args) noexcept {
    clear();
    if (format == nullptr) return false;
    va_list measure;
    va_copy(measure, args);
    const int length = ::_vscwprintf(format, measure);
    va_end(measure);
    if (length <= 0) return false;
    const std::size_t capacity = static_cast<std::size_t>(length) + (spare > 0 ? spare : 1);
    if (!reserve(capacity)) return false;
    const int written = ::_vsnwprintf(data_, capacity, format, args);
    if (written < 0 || static_cast<std::size_t>(written) >= capacity) {
        clear();
        return false;
    }
    data_[written] = L'\0';
    size_ = static_cast<std::size_t>(written);
    return true;
}

// Variadic in printf's way, as every formatting function of the logger is:
// the arguments reach _vsnwprintf as they are.
bool text_buffer::format(const wchar_t* format, ...) noexcept { // NOLINT(cert-dcl50-cpp): printf-style by design
    va_list args;
    va_start(args, format);
    const bool formatted = vformat(1, format, args);
    va_end(args);
    return formatted;
}

bool text_buffer::join(std::initializer_list<const wchar_t*> pieces) noexcept {
    clear();
    std::size_t length = 0;
    for (const wchar_t* piece : pieces) length += piece != nullptr ? std::wcslen(piece) : 0;
    if (!reserve(length + 1)) return false;
    std::size_t at = 0;
    for (const wchar_t* piece : pieces) {
        if (piece == nullptr) continue;
        const std::size_t piece_length = std::wcslen(piece);
        std::wmemcpy(data_ + at, piece, piece_length);
        at += piece_length;
    }
    data_[at] = L'\0';
    size_ = at;
    return true;
}

namespace {

bool is_high_surrogate(wchar_t c) noexcept { return c >= 0xD800 && c <= 0xDBFF; }
bool is_low_surrogate(wchar_t c) noexcept { return c >= 0xDC00 && c <= 0xDFFF; }

constexpr std::size_t as_is = 1;
constexpr std::size_t byte_escape = 4;    // \xHH
constexpr std::size_t unicode_escape = 6; // \uHHHH

} // namespace

std::size_t one_line_width(const wchar_t* text, std::size_t length, std::size_t at) noexcept {
    const wchar_t c = text[at];
    if (c < 0x20 || c == 0x7F) return byte_escape;
    if (c < 0x80) return as_is;
    if (c <= 0x9F || c == 0x2028 || c == 0x2029) return unicode_escape;
    if (is_high_surrogate(c)) return at + 1 < length && is_low_surrogate(text[at + 1]) ? as_is : unicode_escape;
    if (is_low_surrogate(c)) return at > 0 && is_high_surrogate(text[at - 1]) ? as_is : unicode_escape;
    return as_is;
}

bool is_one_line(const wchar_t* text, std::size_t length) noexcept {
    for (std::size_t at = 0; at < length; ++at)
        if (one_line_width(text, length, at) != as_is) return false;
    return true;
}

bool text_buffer::assign_one_line(const wchar_t* text, std::size_t length) noexcept {
    clear();
    std::size_t needed = 1;
    for (std::size_t at = 0; at < length; ++at) needed += one_line_width(text, length, at);
    if (!reserve(needed)) return false;
    constexpr wchar_t hex[] = L"0123456789ABCDEF";
    std::size_t out = 0;
    for (std::size_t at = 0; at < length; ++at) {
        const wchar_t c = text[at];
        const std::size_t width = one_line_width(text, length, at);
        if (width == as_is) {
            data_[out++] = c;
            continue;
        }
        data_[out++] = L'\\';
        data_[out++] = width == byte_escape ? L'x' : L'u';
        for (std::size_t digit = width - 2; digit > 0; --digit)
            data_[out++] = hex[(static_cast<unsigned>(c) >> (4 * (digit - 1))) & 0xFU];
    }
    data_[out] = L'\0';
    size_ = out;
    return true;
}

bool format_debugger_line(text_buffer& out, const line_context& context, const wchar_t* message,
                          bool debugger_attached) noexcept {
    if (!valid_level(context.level)) return false;
    const wchar_t* const end = debugger_attached ? L"\r\n" : L"";
    if (out.format(debugger_line_format, static_cast<long>(context.process_id), static_cast<long>(context.thread_id),
                   keep_last(context.host, host_column), level_tags[context.level],
                   keep_last(context.library, library_column), keep_last(context.function, screen_function_column),
                   message, end))
        return true;
    return out.join({L"-err- ", context.library, L"] ", message, end});
}

bool format_console_line(text_buffer& out, const line_context& context, const wchar_t* message) noexcept {
    if (!valid_level(context.level)) return false;
    return out.format(console_line_format, static_cast<int>(level_letter(context.level)),
                      static_cast<long>(context.thread_id), level_tags[context.level],
                      keep_last(context.library, library_column), keep_last(context.function, screen_function_column),
                      message);
}

} // namespace detail

// ---------------------------------------------------------------------------
// log_message

// printf-style by design (cert-dcl50-cpp). The one call back into it comes from
// logger::open_file, with the file bit cleared, so it goes one level deep at
// most (misc-no-recursion).
// NOLINTNEXTLINE(cert-dcl50-cpp, misc-no-recursion)
void log_message(int level, std::uint32_t switches, const wchar_t* source, int line, const wchar_t* function,
                 const wchar_t* format, ...) noexcept {
    if (!valid_level(level)) return;

    // The message; when it measures nothing, the replacement naming the call
    // site; when even that cannot be made (also for want of memory), the fixed text.
    detail::text_buffer message;
    const wchar_t* text = fixed_replacement;
    {
        va_list args;
        va_start(args, format);
        va_list measure;
        va_copy(measure, args);
        const int length = format != nullptr ? ::_vscwprintf(format, measure) : -1;
        va_end(measure);
        if (length > 0) {
            if (message.vformat(4, format, args)) text = message.c_str();
        } else if (message.format(replacement_format, source != nullptr ? source : L"$nullptr", line)) {
            text = message.c_str();
        }
        va_end(args);
    }
    // One call, one line. The module's formats hold no control characters,
    // so what gets escaped is the outside text that their arguments brought
    // in (arguments, identifiers, paths, configuration and registry values,
    // the collector's strings); each line format then adds its own line end.
    detail::text_buffer escaped;
    if (text == message.c_str() && !detail::is_one_line(text, message.size()))
        text = escaped.assign_one_line(text, message.size()) ? escaped.c_str() : fixed_replacement;

    const module_name host(nullptr);
    const module_name library(orvik::this_module());
    detail::line_context context;
    context.level = level;
    context.process_id = ::GetCurrentProcessId();
    context.thread_id = ::GetCurrentThreadId();
    context.host = host.get();
    context.library = library.get();
    context.function = function != nullptr ? function : L"";

    logger* const target = log_target;
    if ((switches & sink_file) != 0 && target != nullptr && target->can_write()) {
        target->append(file_line_format, static_cast<int>(level_letter(level)), static_cast<long>(context.thread_id),
                       level_tags[level], detail::keep_last(context.library, library_column),
                       detail::keep_last(context.function, file_function_column), text);
    }

    detail::text_buffer output;
    if ((log_switches[level] & sink_debugger) != 0 &&
        detail::format_debugger_line(output, context, text, ::IsDebuggerPresent() != FALSE))
        ::OutputDebugStringW(output.c_str());

    if ((switches & sink_console) != 0 && detail::format_console_line(output, context, text))
        write_standard_output(output.c_str(), output.size());
}

// ---------------------------------------------------------------------------
// logger

logger::logger() noexcept {
    ::InitializeCriticalSection(&lock_);
    if (log_target == nullptr) {
        log_target = this;
        owns_target_ = true;
    }
}

logger::~logger() {
    if (owns_target_) log_target = nullptr;
    {
        const win::critical_section_lock hold(lock_);
        file_.reset();
    }
    ::DeleteCriticalSection(&lock_);
}

bool logger::can_write() const noexcept { return open_tried_ ? file_ != nullptr : !path_.empty(); }

// Its lines go to log_message without the file bit: they never come back here.
void logger::open_file() noexcept { // NOLINT(misc-no-recursion): one level deep at most
    // The folder may lie where other accounts can create names. Every level
    // of the path is held by handle from the root down and judged; a missing
    // log folder is created protected while the levels above it are held; the
    // file is opened only when folder and file pass their checks, and the
    // runtime's stream must name the checked file. `opened` keeps the folder
    // held (its handle and final path) until it goes out of scope.
    win::checked_stream opened = win::open_checked_stream(path_.c_str(), win::open_disposition::existing_or_new,
                                                          [](const wchar_t* path) {
                                                              return ::_wfsopen(path, L"at+,ccs=UTF-8", _SH_DENYWR);
                                                          });
    file_ = std::move(opened.stream);
    // These lines never reach the file: the words lose their file bit.
    if (!file_) {
        const std::uint32_t word = log_switches[error] & ~sink_file;
        if (word != 0 && win::refused(opened.check))
            log_message(error, word, log_source, __LINE__, L"logger", L"%s refused: %s", path_.c_str(),
                        win::rule_text(opened.check));
        if (word != 0)
            log_message(error, word, log_source, __LINE__, L"logger", L"'_wfsopen' failed. '%s'", path_.c_str());
    } else {
        const std::uint32_t word = log_switches[info] & ~sink_file;
        if (word != 0) log_message(info, word, log_source, __LINE__, L"logger", L"'%s'", path_.c_str());
    }
}

// printf-style by design; reached again only from open_file's lines, which
// have no file bit (one level deep at most).
// NOLINTNEXTLINE(cert-dcl50-cpp, misc-no-recursion)
void logger::append(const wchar_t* format, ...) noexcept {
    if (!can_write()) return;
    const win::critical_section_lock hold(lock_);
    if (!open_tried_) {
        open_tried_ = true;
        if (path_.empty()) return;
        open_file();
    }
    if (!file_) return;
    detail::text_buffer text;
    va_list args;
    va_start(args, format);
    const bool formatted = text.vformat(1, format, args);
    va_end(args);
    if (!formatted) return;
    // A file line that cannot be written has nowhere to be reported.
    (void)std::fputws(text.c_str(), file_.get());
    (void)std::fflush(file_.get());
}

// ---------------------------------------------------------------------------
// Configuration

iconfig* sibling_configuration(HMODULE sibling) noexcept {
    const auto root_of = win::get_function<zvorvik_root_fn>(sibling, zvorvik_export_name);
    if (root_of == nullptr) return nullptr;
    auto* const root = static_cast<iroot*>(root_of(host_keys::zvorvik_root));
    if (root == nullptr) return nullptr;
    return static_cast<iconfig*>(root->query_service(configuration_service_name, host_keys::configuration, nullptr));
}

void configure_logging(iconfig* config) {
    // zvorvik.dll only when it is already loaded: the module never loads it.
    if (config == nullptr) config = sibling_configuration(::GetModuleHandleW(zvorvik_module_name));
    const std::vector<std::wstring> prefixes{product_prefix,
                                             orvik::base_name(orvik::module_path(orvik::this_module()))};
    read_log_switches(prefixes, config);
    std::wstring folder;
    istring value;
    if (config != nullptr && config->get(&value, folder_key)) folder = value.c_str();
    set_log_file(log_target, folder);
}

void read_log_switches(const std::vector<std::wstring>& prefixes, iconfig* config) {
    if (config == nullptr) return;
    for (int level = 0; level < level_count; ++level) {
        std::uint32_t word = 0;
        for (const std::wstring& prefix : prefixes) {
            const std::wstring key = prefix + L"/" + level_key_suffixes[level];
            word |= static_cast<std::uint32_t>(read_config_int(config, key.c_str()));
        }
        log_switches[level] = word & sink_mask;
    }
}

int read_config_int(iconfig* config, const wchar_t* key) {
    if (config == nullptr) return 0;
    istring value;
    if (!config->get(&value, key)) return 0;
    return orvik::leading_int(value.c_str()).value_or(0);
}

void set_log_file(logger* target, const std::wstring& folder) {
    if (target == nullptr || folder.empty()) return;
    target->folder_ = folder;
    target->path_ = log_file_path(folder, orvik::base_name(orvik::module_path(nullptr)),
                                  orvik::base_name(orvik::module_path(orvik::this_module())), ::GetCurrentProcessId());
}

std::wstring log_file_path(const std::wstring& folder, const std::wstring& host, const std::wstring& library,
                           unsigned long process_id) {
    constexpr std::size_t capacity = 260;
    wchar_t buffer[capacity];
    const int length = ::_snwprintf(buffer, capacity, L"%s\\%s@%s---%ld---.log", folder.c_str(), host.c_str(),
                                    library.c_str(), static_cast<long>(process_id));
    // The whole path and its terminator must fit.
    if (length <= 0 || static_cast<std::size_t>(length) >= capacity) return {};
    return std::wstring(buffer, static_cast<std::size_t>(length));
}

} // namespace orvik::logging

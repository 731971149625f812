// The loader of scan result files that both report readers use: the file and
// its folder are checked by handle, then the file is read through that handle
// as C runtime text, in chunks and up to a cap.
#include "common/report_file.h"

#include "common/report_diagnostic.h"

#include "common/checked_files.h"
#include "common/scan_helpers.h"
#include "orvik/logging/logging.h"

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <new>
#include <stdexcept>
#include <utility>

namespace orvik {

namespace {

constexpr wchar_t log_source[] = L"src/common/report_file";
constexpr wchar_t read_text_file_name[] = L"orvik::read_text_file";
constexpr wchar_t too_large_rule[] = L"the report is larger than 1 GiB";

// The first buffer holds a report of up to 1 MiB whole (the file's size is
// known, so most reports take one allocation); larger ones double from there.
constexpr std::size_t first_buffer = std::size_t{1} << 20;

using win::unique_file;
using win::unique_hfile;

// The next size of the read buffer of `size` bytes: twice as large, but never
// past one byte more than the file's expected size while below it (so that
// a file read whole leaves room to see its end) nor past `limit`.
std::size_t next_buffer(std::size_t size, std::size_t expected, std::size_t limit) noexcept {
    std::size_t next = size == 0 ? first_buffer : size * 2;
    const std::size_t whole = expected < limit ? expected + 1 : limit;
    if (size < whole && next > whole) next = whole;
    return std::min(next, limit);
}

} // namespace

report_read read_text_stream(std::FILE* stream, std::uint64_t expected, std::string& content, std::uint64_t cap) {
    // One byte past the cap tells a text over it.
    const std::size_t limit = static_cast<std::size_t>(std::min<std::uint64_t>(cap, SIZE_MAX - 1)) + 1;
    const std::size_t expected_size = static_cast<std::size_t>(std::min<std::uint64_t>(expected, limit));
    std::string text;
    std::size_t filled = 0;
    for (;;) {
        if (filled == text.size()) {
            if (text.size() >= limit) break;
            try {
                text.resize(next_buffer(text.size(), expected_size, limit));
            } catch (const std::bad_alloc&) {
                return report_read::unreadable;
            } catch (const std::length_error&) {
                return report_read::unreadable;
            }
        }
        // Text mode squeezes each CR LF to LF and ends the data at a Ctrl-Z:
        // only the bytes a call delivers are text, and fewer than asked for
        // ends it (at the file's end, a Ctrl-Z or a failed read alike).
        const std::size_t wanted = text.size() - filled;
        const std::size_t got = std::fread(text.data() + filled, 1, wanted, stream);
        // A NUL among the delivered bytes ends the text.
        if (const void* nul = std::memchr(text.data() + filled, '\0', got); nul != nullptr) {
            filled = static_cast<std::size_t>(static_cast<const char*>(nul) - text.data());
            break;
        }
        filled += got;
        if (got < wanted) {
            if (filled == 0) return report_read::empty;
            break;
        }
    }
    if (filled >= limit) return report_read::too_large;
    text.resize(filled);
    content = std::move(text);
    return report_read::read;
}

namespace {

// The file's size by its handle, refused before any read when over `cap`.
report_read check_size(HANDLE file, std::uint64_t cap, std::uint64_t& size) noexcept {
    LARGE_INTEGER length{};
    if (!::GetFileSizeEx(file, &length) || length.QuadPart < 0) return report_read::unreadable;
    size = static_cast<std::uint64_t>(length.QuadPart);
    if (size > cap) return report_read::too_large;
    if (size == 0) return report_read::empty;
    return report_read::read;
}

// read_text_handle, with `confirm` asked about the file's handle before the
// text is read and again once it is read, before the handle is closed; the
// text reaches `content` only when both answer `passed`, and the first other
// answer is kept in `rule`.
template <typename Confirm>
report_read read_through(unique_hfile& file, std::string& content, std::uint64_t cap, Confirm confirm,
                         win::path_check& rule) {
    std::uint64_t size = 0;
    if (const report_read sized = check_size(file.get(), cap, size); sized != report_read::read) return sized;

    // The descriptor owns the handle once it is made, and the stream the
    // descriptor once that is made: each owner closes what it holds.
    const HANDLE handle = file.get();
    const int descriptor = ::_open_osfhandle(reinterpret_cast<std::intptr_t>(handle), _O_RDONLY | _O_TEXT);
    if (descriptor == -1) return report_read::unreadable;
    static_cast<void>(file.release());
    const unique_file stream(::_fdopen(descriptor, "rt"));
    if (!stream) {
        ::_close(descriptor);
        return report_read::unreadable;
    }
    rule = confirm(handle);
    if (rule != win::path_check::passed) return report_read::refused;
    std::string text;
    const report_read answer = read_text_stream(stream.get(), size, text, cap);
    if (answer != report_read::read) return answer;
    rule = confirm(handle);
    if (rule != win::path_check::passed) return report_read::refused;
    content = std::move(text);
    return answer;
}

} // namespace

report_read read_text_handle(unique_hfile& file, std::string& content, std::uint64_t cap) {
    win::path_check rule = win::path_check::passed;
    return read_through(
        file, content, cap, [](HANDLE) noexcept { return win::path_check::passed; }, rule);
}

report_read read_report_file(const wchar_t* path, std::string& content, win::path_check* rule) {
    if (path == nullptr || *path == L'\0') return report_read::missing;

    // The file and every level of its folder are checked by handle first: a
    // report is never read through a link or a second name, nor from another
    // account's file. It is then read through that very handle, so its name
    // is opened once for reading, while the folders stay held; before and
    // after the read, the held folder must still name that file, alone, or
    // the text is dropped.
    win::checked_file opened = win::open_checked_file(path, win::open_disposition::existing,
                                                      scan::result_folder_levels);
    win::path_check check = opened.check();
    report_read answer = report_read::refused;
    if (!win::refused(check)) {
        if (check != win::path_check::passed || opened.handle() == nullptr) return report_read::missing;
        const wchar_t* name = path + std::wcslen(path);
        while (name != path && name[-1] != L'\\' && name[-1] != L'/') --name;
        const win::held_folder& folder = opened.folder();
        unique_hfile file(opened.release());
        answer = read_through(
            file, content, report_size_cap,
            [&folder, name](HANDLE read) noexcept { return win::confirm_file_in_folder(read, folder, name); }, check);
        if (answer == report_read::too_large) {
            ORVIK_LOG_INFO(read_text_file_name, L"%s refused: %s", path, too_large_rule);
            return answer;
        }
        if (answer != report_read::refused) return answer;
    }
    if (rule != nullptr) *rule = check;
    ORVIK_LOG_INFO(read_text_file_name, L"%s refused: %s", path, win::rule_text(check));
    return report_read::refused;
}

bool diagnose_report_file(const wchar_t* path, std::string& content, report_diagnostic& diagnostic) {
    win::path_check rule = win::path_check::passed;
    const report_read answer = read_report_file(path, content, &rule);
    diagnostic.rule = rule;
    switch (answer) {
    case report_read::read: return true;
    case report_read::missing: diagnostic.failure = report_failure::missing; break;
    case report_read::refused: diagnostic.failure = report_failure::refused; break;
    case report_read::too_large: diagnostic.failure = report_failure::too_large; break;
    case report_read::empty: diagnostic.failure = report_failure::empty; break;
    case report_read::unreadable: diagnostic.failure = report_failure::unreadable; break;
    }
    return false;
}

} // namespace orvik

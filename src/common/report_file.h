// The reading of a scan's result file, the one file rule that both report
// readers share: checked by handle before it is read, read as C runtime text
// in chunks, up to a cap.
#pragma once

#include "common/checked_files.h"
#include "orvik/win/win_resource.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace orvik {

// The largest report read: 1 GiB. A larger file is refused before it is read,
// and a read that delivers more (the file grew meanwhile) is refused too.
inline constexpr std::uint64_t report_size_cap = std::uint64_t{1} << 30;

// What reading a report's file came to.
enum class report_read : unsigned char {
    read,       // the text is in `content`
    missing,    // no path, or the file cannot be opened (missing, denied, in use)
    refused,    // its checks refuse it (see orvik::win::open_checked_file); logged
    too_large,  // larger than the cap, by its size or by what its read delivered; logged
    empty,      // the file is empty, or its read yields no bytes
    unreadable, // its size could not be read, it could not be made a stream, or the text found no memory
};

// Loads a report's file (C runtime text mode: CR LF read as LF, a Ctrl-Z ends
// the file) into `content`: the bytes the read delivered, up to the first NUL
// among them. The file and its folder are checked by handle and the file is
// read through that very handle, so its name is opened once for reading;
// before and after the read, confirm_file_in_folder must find the name still
// naming that file alone. `content` is changed only when the answer is `read`. `rule`, when given, receives the
// rule of a refusal by the checks.
[[nodiscard]] report_read read_report_file(const wchar_t* path, std::string& content, win::path_check* rule = nullptr);

struct report_diagnostic;

// read_report_file for the SDK's checker: true for `read`; otherwise false,
// and `diagnostic` says why (the refusal's rule included).
[[nodiscard]] bool diagnose_report_file(const wchar_t* path, std::string& content, report_diagnostic& diagnostic);

// read_report_file's answer as true for `read`, false otherwise.
[[nodiscard]] inline bool read_text_file(const wchar_t* path, std::string& content) {
    return read_report_file(path, content) == report_read::read;
}

// The read of a file already opened (and checked) with read access: a file
// whose size is over `cap` is refused before it is read; otherwise the handle
// becomes a text-mode descriptor and stream, which read_text_stream reads.
// `file` gives its handle up only once the descriptor owns it; on any failure
// before that it still owns it. Logs nothing.
[[nodiscard]] report_read read_text_handle(win::unique_hfile& file, std::string& content,
                                           std::uint64_t cap = report_size_cap);

// Reads `stream` in chunks until its end, its first Ctrl-Z (text mode ends
// the data there) or its first NUL, whichever comes first, so that memory
// follows the text and not the file's size. `expected` is the file's size, a
// hint for the buffer; delivering more than `cap` bytes gives `too_large`.
[[nodiscard]] report_read read_text_stream(std::FILE* stream, std::uint64_t expected, std::string& content,
                                           std::uint64_t cap = report_size_cap);

} // namespace orvik

// The loader of scan result files that both report readers use: the file and
// its folder are checked by handle, then the file is read as C runtime text.
#include "common/report_file.h"

#include "common/checked_files.h"
#include "common/report_diagnostic.h"
#include "orvik/logging/logging.h"
#include "orvik/win/win_resource.h"

#include <io.h>

#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <utility>

namespace orvik {

namespace {

constexpr wchar_t log_source[] = L"src/common/report_file";
constexpr wchar_t read_text_file_name[] = L"orvik::read_text_file";

using win::unique_file;

} // namespace

bool read_text_file(const wchar_t* path, std::string& content, report_diagnostic* diagnostic) {
    // Why the file gives no text, for a diagnostic.
    const auto fail = [diagnostic](report_failure failure, win::path_check rule = win::path_check::passed) {
        if (diagnostic != nullptr) {
            diagnostic->failure = failure;
            diagnostic->rule = rule;
        }
        return false;
    };
    if (path == nullptr || *path == L'\0') return fail(report_failure::missing);

    // C runtime text mode: CR LF arrives as LF. The file and its folder are
    // checked by handle first: a report is never read through a link or a
    // second name, nor from another account's file.
    win::checked_stream opened = win::open_checked_file(path, win::open_disposition::existing,
                                                        [](const wchar_t* name) { return ::_wfopen(name, L"rt"); });
    if (win::refused(opened.check))
        ORVIK_LOG_INFO(read_text_file_name, L"%s refused: %s", path, win::rule_text(opened.check));
    const unique_file file = std::move(opened.stream);
    if (win::refused(opened.check)) return fail(report_failure::refused, opened.check);
    if (!file) return fail(report_failure::missing);

    const __int64 length = ::_filelengthi64(::_fileno(file.get()));
    if (length < 1) return fail(report_failure::empty);
    if (static_cast<unsigned __int64>(length) >= std::numeric_limits<std::size_t>::max())
        return fail(report_failure::too_large);
    const std::size_t size = static_cast<std::size_t>(length);

    // The text lives in one allocation of the file's size and is read into it
    // directly: a report costs its size once.
    std::string text;
    try {
        text.resize(size);
    } catch (const std::bad_alloc&) {
        return fail(report_failure::too_large);
    } catch (const std::length_error&) {
        return fail(report_failure::too_large);
    }
    // Text mode may deliver fewer bytes than the file holds: it squeezes each
    // CR LF to LF in place, and a Ctrl-Z ends the read. Only the delivered
    // bytes are text; raw bytes of the file stay behind them in the buffer.
    const std::size_t got = std::fread(text.data(), 1, size, file.get());
    if (got == 0) return fail(report_failure::empty);

    // A NUL among the delivered bytes ends the text.
    const void* nul = std::memchr(text.data(), '\0', got);
    text.resize(nul != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nul) - text.data()) : got);
    content = std::move(text);
    return true;
}

} // namespace orvik

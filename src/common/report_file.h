// The reading of a scan's result file, the one file rule that both report
// readers share: checked by handle before it is read, read as C runtime text.
#pragma once

#include <string>

namespace orvik {

struct report_diagnostic;

// Loads a text file (C runtime text mode: CR LF read as LF, a Ctrl-Z ends the
// file) into `content`: the bytes the read delivered, up to the first NUL
// among them. False for a missing or empty path, a file that cannot be
// opened, is empty or yields no bytes, and for one that its checks refuse (a
// link, a second name, another account's file or folder: see
// orvik::win::open_checked_file), which is logged at info level; `content` is
// then unchanged. `diagnostic`, when given (the SDK's checker), receives the
// reason of a false.
[[nodiscard]] bool read_text_file(const wchar_t* path, std::string& content, report_diagnostic* diagnostic = nullptr);

} // namespace orvik

// Bounded logs: every host process writes a log file of its own, so when the
// logger has just created one, the oldest files of the same host and module
// in that folder are deleted until the newest `keep` remain. The folder is
// listed through its held handle, and each file is deleted by handle after the
// folder-and-file rule has passed it, never through a link.
#pragma once

#include "common/checked_files.h"

#include <windows.h>

#include <cstdint>
#include <string_view>

namespace orvik::logging {

// True when `name` is "<host>@<library>---<1 to 10 ASCII digits>---.log",
// host and library compared exactly.
[[nodiscard]] bool is_log_file_name(std::wstring_view name, std::wstring_view host, std::wstring_view library) noexcept;

struct prune_counts {
    std::uint32_t kept = 0;    // log files of the pattern left in the folder, the current one included
    std::uint32_t deleted = 0; // log files deleted
};

// Keeps the newest `keep` files of the pattern in the folder held by `folder`
// (newest by last-write time, a tie by the greater name), `current` (the file
// just created) always among them, and deletes the older ones. A file the
// rule refuses (a link, a second name, another account's file) or that
// another process holds open is left as it is and counted as kept. `keep` 0
// keeps every file. Reports nothing; out of memory ends it early.
prune_counts prune_log_folder(const win::held_folder& folder, const wchar_t* folder_path, std::wstring_view current,
                              std::wstring_view host, std::wstring_view library, std::uint32_t keep) noexcept;

} // namespace orvik::logging

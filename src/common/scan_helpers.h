// Where a scan's result file lies:
// <ProgramData>\Zentravo Tavrin\.results\<scan identifier>.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// A wide path composed with single backslashes, at most 32766 characters.
struct os_path_t {
    static constexpr std::size_t capacity = 32767; // characters, terminator included

    // result = base + "\" + component (no separator after a base of 0 or 1
    // character, none added after a trailing "\"). Written only on success;
    // false when the joined path does not fit or is empty.
    [[nodiscard]] static bool append(std::wstring& result, std::wstring_view base, std::wstring_view component);
};

namespace scan {

// The folders of a result file's path that are the module's own, judged by
// the strict rule: the product folder and its results folder.
constexpr std::size_t result_folder_levels = 2;

// True when `path` names an existing folder or one this call created (one
// level, with the module's protected descriptor), and the folder is neither a
// reparse point nor owned by an account other than SYSTEM, Administrators,
// TrustedInstaller or the process's own.
[[nodiscard]] bool ScanEnsureDirectory(const std::wstring& path);

// The full path of the result file of the scan `scan_id`, creating the product
// and results folders when missing. `result` is written only on success. An
// identifier that is empty, holds a separator or drive colon, is "." or "..",
// or names a device (CON, NUL, COM1, ...) gives false.
[[nodiscard]] bool ScanGetResultFileName(std::wstring& result, const std::wstring& scan_id);

// The product folder and the results folder that ScanGetResultFileName
// composes, without creating, checking or logging anything. Both are written
// only on success; false when the known folder cannot be read or a path does
// not fit.
[[nodiscard]] bool ScanResultFolders(std::wstring& product, std::wstring& results);

} // namespace scan

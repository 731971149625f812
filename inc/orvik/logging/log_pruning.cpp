// Bounded logs: the listing of the held log folder, the choice of the files
// to delete, and their deletion by handle.
#include "orvik/logging/log_pruning.h"

#include "orvik/win/win_resource.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace orvik::logging {

namespace {

bool is_ascii_digit(wchar_t c) noexcept { return c >= L'0' && c <= L'9'; }

struct log_file {
    std::wstring name;
    std::uint64_t written = 0; // last-write time, 100 ns units
};

// Newer first: the later last-write time, on a tie the greater name.
bool newer(const log_file& a, const log_file& b) noexcept {
    if (a.written != b.written) return a.written > b.written;
    return a.name > b.name;
}

std::uint64_t file_time(const LARGE_INTEGER& time) noexcept { return static_cast<std::uint64_t>(time.QuadPart); }

// The files of the pattern in the folder, read through its handle. False when
// the folder cannot be listed (or memory runs out), with `files` incomplete.
bool list_log_files(HANDLE folder, std::wstring_view host, std::wstring_view library, std::vector<log_file>& files) {
    // Entries are 8-byte aligned and at least 104 bytes before their names.
    constexpr DWORD buffer_size = 64 * 1024;
    const std::unique_ptr<std::uint64_t[]> buffer(new (std::nothrow)
                                                      std::uint64_t[buffer_size / sizeof(std::uint64_t)]);
    if (!buffer) return false;
    FILE_INFO_BY_HANDLE_CLASS kind = FileIdBothDirectoryRestartInfo;
    for (;;) {
        if (::GetFileInformationByHandleEx(folder, kind, buffer.get(), buffer_size) == FALSE)
            return ::GetLastError() == ERROR_NO_MORE_FILES;
        kind = FileIdBothDirectoryInfo;
        const auto* bytes = reinterpret_cast<const unsigned char*>(buffer.get());
        for (std::size_t at = 0;;) {
            const auto* entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(bytes + at);
            const std::wstring_view name(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
            constexpr DWORD not_a_plain_file = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
            if ((entry->FileAttributes & not_a_plain_file) == 0 && is_log_file_name(name, host, library))
                files.push_back({std::wstring(name), file_time(entry->LastWriteTime)});
            if (entry->NextEntryOffset == 0) break;
            at += entry->NextEntryOffset;
        }
    }
}

// Deletes one file of the folder by handle, after the folder-and-file rule
// has passed the very handle that deletes it. The open shares nothing, so a
// file that another process holds open is not opened, and never follows a
// link. False when the file is left as it is.
bool delete_log_file(const win::held_folder& folder, const std::wstring& folder_path, const std::wstring& name) {
    const std::wstring path = folder_path + L"\\" + name;
    const win::unique_hfile file(::CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES | READ_CONTROL | SYNCHRONIZE,
                                               0, nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file) return false;
    if (win::check_file_in_folder(file.get(), folder.path(), name.c_str()) != win::path_check::passed) return false;
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    return ::SetFileInformationByHandle(file.get(), FileDispositionInfo, &disposition, sizeof disposition) != FALSE;
}

} // namespace

bool is_log_file_name(std::wstring_view name, std::wstring_view host, std::wstring_view library) noexcept {
    constexpr std::wstring_view separator = L"---";
    constexpr std::wstring_view suffix = L"---.log";
    constexpr std::size_t most_digits = 10;
    if (host.empty() || library.empty()) return false;
    const std::size_t head = host.size() + 1 + library.size() + separator.size();
    if (name.size() <= head + suffix.size()) return false;
    if (name.substr(0, host.size()) != host || name[host.size()] != L'@' ||
        name.substr(host.size() + 1, library.size()) != library ||
        name.substr(host.size() + 1 + library.size(), separator.size()) != separator)
        return false;
    if (name.substr(name.size() - suffix.size()) != suffix) return false;
    const std::wstring_view digits = name.substr(head, name.size() - head - suffix.size());
    return digits.size() <= most_digits && std::all_of(digits.begin(), digits.end(), is_ascii_digit);
}

prune_counts prune_log_folder(const win::held_folder& folder, const wchar_t* folder_path, std::wstring_view current,
                              std::wstring_view host, std::wstring_view library, std::uint32_t keep) noexcept {
    prune_counts counts;
    if (keep == 0 || folder.handle() == nullptr || folder_path == nullptr) return counts;
    try {
        std::vector<log_file> files;
        if (!list_log_files(folder.handle(), host, library, files)) return counts;
        // The file just created stays whatever its time says.
        const auto current_file = std::find_if(files.begin(), files.end(),
                                               [&](const log_file& file) { return file.name == current; });
        std::size_t kept_slots = keep;
        if (current_file != files.end()) {
            std::iter_swap(files.begin(), current_file);
            std::sort(files.begin() + 1, files.end(), newer);
        } else {
            std::sort(files.begin(), files.end(), newer);
        }
        const std::wstring path(folder_path);
        counts.kept = static_cast<std::uint32_t>(std::min(files.size(), kept_slots));
        for (std::size_t i = kept_slots; i < files.size(); ++i) {
            if (delete_log_file(folder, path, files[i].name))
                ++counts.deleted;
            else
                ++counts.kept;
        }
    } catch (...) {
        // Out of memory: the files not yet deleted stay.
    }
    return counts;
}

} // namespace orvik::logging

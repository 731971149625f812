// Folders and files that the module writes or reads under a machine-wide
// folder where other accounts may create names: the module's own folders get
// a protected descriptor, and a file is opened only after its folder and then
// the file itself have been checked by handle, so that a link, a second name
// or another account's file is never taken for the module's own.
#pragma once

#include "orvik/win/win_resource.h"

#include <windows.h>

#include <cstddef>
#include <cstdio>
#include <memory>

namespace orvik::win {

// What a check found. Every value after `unavailable` refuses by a rule.
enum class path_check : unsigned char {
    passed,
    unavailable, // the folder or file could not be opened at all (missing, denied, in use)
    folder_reparse_point,
    folder_owner,
    file_reparse_point,
    file_links,
    file_owner,
    file_final_path,
    file_name_taken,     // the name exists, yet opens no file (a link to nothing)
    other_file,          // the runtime's stream names another file than the one checked
    not_checked,         // the handle could not be asked what it is
    upper_reparse_point, // a folder above the module's own is another account's reparse point
    not_held,            // a level exists but cannot be opened with the access that holds it
    folder_final_path,   // a folder made here is not its parent's final path and its name
    not_created,         // a missing folder could not be created (the thread's last error says why)
};

[[nodiscard]] constexpr bool refused(path_check check) noexcept {
    return check > path_check::unavailable && check != path_check::not_created;
}

// The rule a refusal names in its log line, such as "the folder is a reparse
// point"; for `unavailable`, that the object cannot be opened; empty text for
// `passed`.
[[nodiscard]] const wchar_t* rule_text(path_check check) noexcept;

// The account the process runs as (its token's user).
class process_account final {
public:
    process_account() noexcept;
    process_account(const process_account&) = delete;
    process_account& operator=(const process_account&) = delete;

    // Null when the token could not be read.
    PSID sid() const noexcept { return valid_ ? reinterpret_cast<const TOKEN_USER*>(buffer_)->User.Sid : nullptr; }

private:
    alignas(TOKEN_USER) unsigned char buffer_[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE] = {};
    bool valid_ = false;
};

// True when the descriptor's owner is SYSTEM, Administrators, TrustedInstaller
// or `self`. A descriptor without an owner, or a null `self` that would be
// needed, is refused. With a null `self` this is the rule for a reparse point
// above the module's own folders: only the machine's administrators own one
// that may be passed through.
[[nodiscard]] bool owner_allowed(PSECURITY_DESCRIPTOR descriptor, PSID self) noexcept;

// The descriptor of a folder the module creates: full control for SYSTEM,
// Administrators and `self`, read and execute for Users, each inherited by
// files and folders below; nothing inherited from the parent. Null (with the
// thread's last error) when it cannot be built.
[[nodiscard]] unique_local<void> folder_descriptor(PSID self) noexcept;

// CreateDirectoryW (one level) with folder_descriptor of the process's
// account. False with the thread's last error set, as CreateDirectoryW.
[[nodiscard]] bool create_protected_folder(const wchar_t* path) noexcept;

// The final path of an open handle, as GetFinalPathNameByHandleW gives it with
// DOS drive letters (`\\?\C:\...`), and its volume's serial number. The buffer
// grows until the answer fits, whatever size the system answers for one too
// small; a path that fits MAX_PATH needs no heap. Where the system cannot
// give a final path that long at all (Wine's stops at MAX_PATH), the path on
// its volume (FileNameInfo) stands in, which names the same object: paths are
// compared on their volume, with the volume's serial. Empty when neither can
// be read.
class final_path final {
public:
    final_path() noexcept = default;
    explicit final_path(HANDLE handle) noexcept;
    // For a handle known to lie on the volume of that serial (one opened by
    // its folder's handle without following a link): the serial, which is
    // far dearer to ask than the path, is not asked again.
    final_path(HANDLE handle, DWORD volume_serial) noexcept;
    final_path(final_path&& other) noexcept;
    final_path& operator=(final_path&& other) noexcept;
    final_path(const final_path&) = delete;
    final_path& operator=(const final_path&) = delete;
    ~final_path() = default;

    bool empty() const noexcept { return length_ == 0; }
    const wchar_t* data() const noexcept { return heap_ ? heap_.get() : local_; }
    std::size_t size() const noexcept { return length_; }
    // The path after its volume (`\ProgramData\...`; empty for a volume's root).
    const wchar_t* on_volume() const noexcept { return data() + volume_length_; }
    std::size_t on_volume_size() const noexcept { return length_ - volume_length_; }
    DWORD volume_serial() const noexcept { return volume_serial_; }

private:
    void read(HANDLE handle, DWORD volume_serial) noexcept;
    // False when the path could not be read; `too_long` then says whether
    // the system kept asking for more room up to the longest path.
    bool read_final_path(HANDLE handle, bool& too_long) noexcept;
    bool read_volume_path(HANDLE handle) noexcept;

    static constexpr DWORD local_capacity = MAX_PATH + 1;
    wchar_t local_[local_capacity] = {};
    std::unique_ptr<wchar_t[]> heap_;
    std::size_t length_ = 0;
    std::size_t volume_length_ = 0; // the volume's part at the start of the text (`\\?\C:`)
    DWORD volume_serial_ = 0;
};

// Every level of a folder's full path, each opened by handle and held for as
// long as this object lives, from the root down:
// - the root (`C:\`, or `\\server\share\` for a UNC path) is held but not
//   judged;
// - a level above the module's own folders is held with FILE_TRAVERSE |
//   FILE_READ_ATTRIBUTES | READ_CONTROL | SYNCHRONIZE and refused only when it
//   is a reparse point that SYSTEM, Administrators or TrustedInstaller do not
//   own (`upper_reparse_point`);
// - the module's own folders (the last `own_levels` levels) are held with
//   FILE_LIST_DIRECTORY and refused when they are a reparse point or belong to
//   an account outside owner_allowed.
// No handle shares deletion: while it is held, no level can be renamed,
// deleted or replaced, so every name below resolves through the folders that
// were checked. A level that exists but cannot be opened so gives `not_held`.
class held_folder final {
public:
    held_folder() noexcept = default;
    held_folder(held_folder&&) noexcept = default;
    held_folder& operator=(held_folder&&) noexcept = default;
    held_folder(const held_folder&) = delete;
    held_folder& operator=(const held_folder&) = delete;
    ~held_folder() = default;

    path_check check() const noexcept { return check_; }
    // The deepest level's handle (the folder itself), held until this object
    // goes; null unless check() is `passed`.
    HANDLE handle() const noexcept;
    // The folder's final path, read from its held handle.
    const final_path& path() const noexcept { return final_path_; }
    // True when this call made the folder (its last level) with CreateDirectoryW.
    bool created() const noexcept { return created_; }
    // With `not_created`, CreateDirectoryW's error (ERROR_PATH_NOT_FOUND for a
    // missing level above the last).
    DWORD error() const noexcept { return error_; }

private:
    friend held_folder hold_folder(const wchar_t*, std::size_t, bool) noexcept;
    std::unique_ptr<unique_hfile[]> levels_;
    std::size_t count_ = 0;
    final_path final_path_;
    path_check check_ = path_check::unavailable;
    bool created_ = false;
    DWORD error_ = ERROR_SUCCESS;
};

// Holds every level of `folder` (GetFullPathNameW of the text given), judging
// the last `own_levels` as the module's own. With `create`, a missing last
// level is made with create_protected_folder on its full path while every
// level above it is held, then opened and checked like a found one; its final
// path must be its held parent's final path plus its name. A missing level
// otherwise gives `unavailable`; a creation that fails gives `not_created`,
// with CreateDirectoryW's error in error().
[[nodiscard]] held_folder hold_folder(const wchar_t* folder, std::size_t own_levels, bool create) noexcept;

// Opens the existing folder by handle and checks it: not a reparse point, its
// owner allowed by owner_allowed. Only the folder itself is judged.
[[nodiscard]] path_check check_folder(const wchar_t* folder) noexcept;

// The folder-and-file rule for a file opened by handle in a held folder: not
// a reparse point, one link, an owner allowed by owner_allowed, and a final
// path that is the folder's final path, compared exactly, plus one separator
// and `name`, compared ignoring case. Nothing about the handle is changed. The
// log's pruning checks each file it deletes by handle with this.
[[nodiscard]] path_check check_file_in_folder(HANDLE file, const final_path& folder, const wchar_t* name) noexcept;

// Whether the held `folder` still names `name` as the very file `file` is,
// and it alone. Asked before and after a file's content is read through its
// checked handle: a name that another process pointed at another file for a
// moment, by a link it took away again around the checks, shows here, since
// the file read is then not (or not alone) the one the folder names. In turn:
// - the file has one link;
// - `name`, opened again in the folder by its handle, for attributes only and
//   never through a link, is that file (same file index; so opened, it lies
//   on the folder's volume), not a reparse point, with one link and a final
//   path that is the folder's and `name`;
// - the folder, listed through its handle for that name alone (it needs
//   FILE_LIST_DIRECTORY), names that file and nothing else;
// - the file still has one link.
// `file_links`, `file_reparse_point` or `file_final_path` when it does not
// hold. On Windows a folder handle's first listing fixes the name it lists:
// confirm one name per held folder.
[[nodiscard]] path_check confirm_file_in_folder(HANDLE file, const held_folder& folder, const wchar_t* name) noexcept;

enum class open_disposition {
    existing,        // a report: the file must exist; the checked handle shares reading only
    existing_or_new, // the log: an existing file, or else a new one (never through a link); the
                     // checked handle shares reading and writing with the runtime's append stream
};

// A file opened by handle after its path was held and checked. While it
// lives it holds every level of the file's folder (`folder()`), and until
// release() the file itself.
class checked_file final {
public:
    checked_file() noexcept = default;
    checked_file(checked_file&&) noexcept = default;
    checked_file& operator=(checked_file&&) noexcept = default;
    checked_file(const checked_file&) = delete;
    checked_file& operator=(const checked_file&) = delete;
    ~checked_file() = default;

    path_check check() const noexcept { return check_; }
    // The checked file: FILE_READ_DATA | SYNCHRONIZE with READ_CONTROL and
    // FILE_READ_ATTRIBUTES, without FILE_SHARE_DELETE. Valid only when check()
    // is `passed`; null when none is held.
    HANDLE handle() const noexcept { return file_ ? file_.get() : nullptr; }
    // Gives the file handle up to the caller, who closes it from now on (as
    // `_open_osfhandle` does once it has succeeded); the folders stay held.
    HANDLE release() noexcept { return file_.release(); }
    // True when CREATE_NEW made the file in this call.
    bool created() const noexcept { return created_; }
    // The file's folder, held with all levels above it.
    const held_folder& folder() const noexcept { return folder_; }

private:
    friend checked_file open_checked_file(const wchar_t*, open_disposition, std::size_t) noexcept;
    held_folder folder_;
    unique_hfile file_;
    path_check check_ = path_check::unavailable;
    bool created_ = false;
};

// Opens `path` (GetFullPathNameW of the text given) by handle once every level
// of its folder is held as hold_folder does (the last `own_levels` folders
// judged as the module's own; with `existing_or_new` the file's folder is
// created when missing), and checks the file by check_file_in_folder. The name
// is never opened a second time by this call; a report is read through
// handle(), turned into a descriptor and a stream by the caller.
[[nodiscard]] checked_file open_checked_file(const wchar_t* path, open_disposition disposition,
                                             std::size_t own_levels = 1) noexcept;

// Opens the runtime's stream on a path, exactly as the caller always does.
using stream_opener = std::FILE* (*)(const wchar_t* path);

struct checked_stream {
    unique_file stream; // open only when every check passed and the runtime opened the file
    path_check check = path_check::unavailable;
    // The checked file and its held folder: the folder's handle and final
    // path stay available (for the log's pruning) until the caller drops this.
    checked_file file;
};

// open_checked_file, then `open` on the same full path while the checked
// handle and every level still hold the file in place; the stream must name
// the checked file (same volume and file index). `check` is `passed` when the
// stream is open, and also when every check passed but the runtime's open
// then failed. Used for the log, whose UTF-8 mode only the runtime's own open
// gives.
[[nodiscard]] checked_stream open_checked_stream(const wchar_t* path, open_disposition disposition, stream_opener open,
                                                 std::size_t own_levels = 1) noexcept;

} // namespace orvik::win

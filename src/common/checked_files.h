// Folders and files that the module writes or reads under a machine-wide
// folder where other accounts may create names: the module's own folders get
// a protected descriptor, and a file is opened only after its folder and then
// the file itself have been checked by handle, so that a link, a second name
// or another account's file is never taken for the module's own.
#pragma once

#include "orvik/win/win_resource.h"

#include <windows.h>

#include <cstdio>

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
    file_name_taken, // the name exists, yet opens no file (a link to nothing)
    other_file,      // the runtime's stream names another file than the one checked
    not_checked,     // the handle could not be asked what it is
};

[[nodiscard]] constexpr bool refused(path_check check) noexcept { return check > path_check::unavailable; }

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
// needed, is refused.
[[nodiscard]] bool owner_allowed(PSECURITY_DESCRIPTOR descriptor, PSID self) noexcept;

// The descriptor of a folder the module creates: full control for SYSTEM,
// Administrators and `self`, read and execute for Users, each inherited by
// files and folders below; nothing inherited from the parent. Null (with the
// thread's last error) when it cannot be built.
[[nodiscard]] unique_local<void> folder_descriptor(PSID self) noexcept;

// CreateDirectoryW (one level) with folder_descriptor of the process's
// account. False with the thread's last error set, as CreateDirectoryW.
[[nodiscard]] bool create_protected_folder(const wchar_t* path) noexcept;

// Opens the existing folder by handle and checks it: not a reparse point, its
// owner allowed by owner_allowed.
[[nodiscard]] path_check check_folder(const wchar_t* folder) noexcept;

enum class open_disposition {
    existing,        // the file must exist
    existing_or_new, // an existing file, or else a new one (never through a link)
};

// Opens the runtime's stream on a path, exactly as the caller always does.
using stream_opener = std::FILE* (*)(const wchar_t* path);

struct checked_stream {
    unique_file stream; // open only when every check passed and the runtime opened the file
    path_check check = path_check::unavailable;
};

// Opens `path` through `open` after checking, by handle, its folder (the path
// up to its last separator, or the current folder) as check_folder does and
// then the file: not a reparse point, one link, an allowed owner, and a final
// path that is the folder's final path plus the file's name. The checked
// handles deny deletion and renaming until the runtime's stream is open, and
// the stream must name the checked file (same volume and file index).
// `check` is `passed` when the stream is open, and also when every check
// passed but the runtime's open then failed.
[[nodiscard]] checked_stream open_checked_file(const wchar_t* path, open_disposition disposition,
                                               stream_opener open) noexcept;

} // namespace orvik::win

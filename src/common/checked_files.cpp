// The module's folders and the checked open of a file in them.
#include "common/checked_files.h"

#include <windows.h>
#include <aclapi.h>
#include <io.h>
#include <sddl.h>
#include <winternl.h>

#include <climits>
#include <cstddef>
#include <cwchar>
#include <memory>
#include <new>
#include <utility>

// ntdll's directory listing, which unlike the Win32 one can be restricted to
// one name; it is in the system's import library but not in the headers of
// the toolchain.
extern "C" NTSTATUS NTAPI NtQueryDirectoryFile(HANDLE folder, HANDLE event, PIO_APC_ROUTINE apc, PVOID apc_context,
                                               PIO_STATUS_BLOCK status, PVOID buffer, ULONG length,
                                               FILE_INFORMATION_CLASS kind, BOOLEAN single_entry, PUNICODE_STRING name,
                                               BOOLEAN restart);

namespace orvik::win {

namespace {

// The answers of the directory listing and of an open by name that say the
// name is not there.
constexpr NTSTATUS no_more_files = static_cast<NTSTATUS>(0x80000006L);
constexpr NTSTATUS no_such_file = static_cast<NTSTATUS>(0xC000000FL);
constexpr NTSTATUS name_not_found = static_cast<NTSTATUS>(0xC0000034L);
constexpr NTSTATUS path_not_found = static_cast<NTSTATUS>(0xC000003AL);

// TrustedInstaller, S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464,
// laid out as a SID is in memory.
struct six_part_sid {
    BYTE revision;
    BYTE part_count;
    SID_IDENTIFIER_AUTHORITY authority;
    DWORD parts[6];
};
static_assert(offsetof(six_part_sid, parts) == 8, "a SID's parts follow its 8-byte head");
const six_part_sid trusted_installer = {SID_REVISION,
                                        6,
                                        SECURITY_NT_AUTHORITY,
                                        {80, 956008885, 3418522649, 1831038044, 1853292631, 2271478464}};

// Full control (FA) for SYSTEM, Administrators and the creating account, read
// and execute (0x1200a9) for Users; object and container inherit; protected
// (P) from the parent's entries.
constexpr wchar_t folder_descriptor_format[] =
    L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;%s)(A;OICI;0x1200a9;;;BU)";

// What holds each kind of object. Only a handle with data access takes part
// in sharing; as none shares deletion, no other process can delete, rename or
// replace a held object while the handle is open. Upper levels take the least
// such access (FILE_TRAVERSE); the module's own folders FILE_LIST_DIRECTORY,
// which the log's pruning lists them with.
constexpr DWORD inspect_access = READ_CONTROL | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
constexpr DWORD upper_folder_access = FILE_TRAVERSE | inspect_access;
constexpr DWORD own_folder_access = FILE_LIST_DIRECTORY | inspect_access;
constexpr DWORD file_access = FILE_READ_DATA | inspect_access;
constexpr DWORD folder_share = FILE_SHARE_READ | FILE_SHARE_WRITE;
constexpr DWORD folder_flags = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT;

// A report is shared for reading only; the log's handle also lets the
// runtime's stream open the file for writing (its own share mode denies
// other writers).
DWORD file_share(open_disposition disposition) noexcept {
    return disposition == open_disposition::existing ? FILE_SHARE_READ : FILE_SHARE_READ | FILE_SHARE_WRITE;
}

// True when the name shows a reparse point. Asked in addition to the handle,
// while the handle holds the object: a file system may follow a link to a
// folder even when asked to open the link itself (Wine does), and then only
// the name shows it.
bool name_is_reparse_point(const wchar_t* path) noexcept {
    const DWORD attributes = ::GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool owner_of_handle_allowed(HANDLE handle, PSID self, bool& asked) noexcept {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR raw = nullptr;
    const DWORD error = ::GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                                          nullptr, &raw);
    const unique_local<void> descriptor(raw);
    asked = error == ERROR_SUCCESS && descriptor != nullptr;
    return asked && owner_allowed(descriptor.get(), self);
}

bool same_text(const wchar_t* a, const wchar_t* b, std::size_t length, bool ignore_case) noexcept {
    if (length > INT_MAX) return false;
    const int count = static_cast<int>(length);
    return ::CompareStringOrdinal(a, count, b, count, ignore_case ? TRUE : FALSE) == CSTR_EQUAL;
}

// True when `child` is `folder` plus one separator and `name`, on the same
// volume. Both final paths come from the file system, so the folder part must
// match exactly: a folder that differs only in case is another folder on a
// case-sensitive one. The name, given by the caller, is compared ignoring case.
bool is_child_of(const final_path& child, const final_path& folder, const wchar_t* name,
                 std::size_t name_length) noexcept {
    if (child.empty() || folder.empty() || child.volume_serial() != folder.volume_serial()) return false;
    const wchar_t* const child_text = child.on_volume();
    const wchar_t* const folder_text = folder.on_volume();
    std::size_t folder_length = folder.on_volume_size();
    while (folder_length > 0 && folder_text[folder_length - 1] == L'\\') --folder_length;
    if (child.on_volume_size() != folder_length + 1 + name_length) return false;
    if (child_text[folder_length] != L'\\') return false;
    return same_text(child_text, folder_text, folder_length, false) &&
           same_text(child_text + folder_length + 1, name, name_length, true);
}

bool is_missing(DWORD error) noexcept { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

// Opens one level of a path and judges it. `own`: one of the module's own
// folders (today's folder rule); otherwise a level above them, refused only
// as another account's reparse point. On `passed`, `handle` holds it; on
// `unavailable`, `error` tells a missing level apart.
path_check open_level(const wchar_t* path, bool own, PSID self, unique_hfile& handle, DWORD& error) noexcept {
    handle.reset(::CreateFileW(path, own ? own_folder_access : upper_folder_access, folder_share, nullptr,
                               OPEN_EXISTING, folder_flags, nullptr));
    if (!handle) {
        error = ::GetLastError();
        return is_missing(error) ? path_check::unavailable : path_check::not_held;
    }
    error = ERROR_SUCCESS;
    // The attributes alone: the folder's volume and index are not needed.
    FILE_BASIC_INFO info = {};
    if (!::GetFileInformationByHandleEx(handle.get(), FileBasicInfo, &info, sizeof info))
        return path_check::not_checked;
    if ((info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        error = ERROR_DIRECTORY;
        return path_check::unavailable;
    }
    const bool reparse_point = (info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 || name_is_reparse_point(path);
    if (!own) {
        if (!reparse_point) return path_check::passed;
        // An administrator's junction is passed through; nobody else's.
        bool asked = false;
        if (owner_of_handle_allowed(handle.get(), nullptr, asked)) return path_check::passed;
        return asked ? path_check::upper_reparse_point : path_check::not_checked;
    }
    if (reparse_point) return path_check::folder_reparse_point;
    bool asked = false;
    if (!owner_of_handle_allowed(handle.get(), self, asked))
        return asked ? path_check::folder_owner : path_check::not_checked;
    return path_check::passed;
}

// GetFullPathNameW of `path`, grown until it fits; null when it cannot be had.
std::unique_ptr<wchar_t[]> full_path_of(const wchar_t* path, std::size_t& length) noexcept {
    DWORD capacity = MAX_PATH + 1;
    for (int attempt = 0; attempt < 4; ++attempt) {
        std::unique_ptr<wchar_t[]> buffer(new (std::nothrow) wchar_t[capacity]);
        if (!buffer) return nullptr;
        const DWORD answer = ::GetFullPathNameW(path, capacity, buffer.get(), nullptr);
        if (answer == 0) return nullptr;
        if (answer < capacity) {
            length = answer;
            return buffer;
        }
        capacity = answer + 1;
    }
    return nullptr;
}

// Length of the root of a full path, which is held but not judged: C:\,
// \\?\C:\, \\server\share\ or \\?\UNC\server\share\, with its last separator
// (which a bare share may lack). 0 for any other form.
std::size_t root_length(const wchar_t* path, std::size_t length) noexcept {
    const auto begins_with = [&](std::size_t at, const wchar_t* prefix) {
        for (; *prefix != L'\0'; ++prefix, ++at)
            if (at >= length || path[at] != *prefix) return false;
        return true;
    };
    const auto drive = [&](std::size_t at) {
        return length >= at + 3 && path[at + 1] == L':' && path[at + 2] == L'\\' &&
                       ((path[at] >= L'A' && path[at] <= L'Z') || (path[at] >= L'a' && path[at] <= L'z'))
                   ? at + 3
                   : 0;
    };
    // After \\ or \\?\UNC\: the server, a separator, the share and its separator.
    const auto share = [&](std::size_t at) -> std::size_t {
        std::size_t end = at;
        while (end < length && path[end] != L'\\') ++end;
        if (end == at || end >= length) return 0;
        std::size_t share_end = ++end;
        while (share_end < length && path[share_end] != L'\\') ++share_end;
        if (share_end == end) return 0;
        return share_end < length ? share_end + 1 : share_end;
    };
    if (begins_with(0, L"\\\\?\\")) {
        if (const std::size_t at = drive(4)) return at;
        return begins_with(4, L"UNC\\") ? share(8) : 0;
    }
    if (begins_with(0, L"\\\\")) return length > 2 && (path[2] == L'.' || path[2] == L'?') ? 0 : share(2);
    return drive(0);
}

bool same_file(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) noexcept {
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
           a.nFileIndexLow == b.nFileIndexLow;
}

// A name as the native calls take it; false when it is too long for one.
bool native_name(const wchar_t* name, std::size_t length, UNICODE_STRING& text) noexcept {
    if (length == 0 || length > USHRT_MAX / sizeof(wchar_t)) return false;
    text.Length = static_cast<USHORT>(length * sizeof(wchar_t));
    text.MaximumLength = text.Length;
    text.Buffer = const_cast<wchar_t*>(name);
    return true;
}

// The links and the index of a file, each by one cheap query (the volume's
// serial, which GetFileInformationByHandle also reads, costs far more under
// Wine, where it is a hundred times the rest).
bool link_count(HANDLE file, DWORD& links) noexcept {
    FILE_STANDARD_INFO info = {};
    if (!::GetFileInformationByHandleEx(file, FileStandardInfo, &info, sizeof info)) return false;
    links = info.NumberOfLinks;
    return true;
}

bool file_index(HANDLE file, LONGLONG& index) noexcept {
    FILE_INTERNAL_INFORMATION info = {};
    IO_STATUS_BLOCK status = {};
    if (::NtQueryInformationFile(file, &status, &info, sizeof info, FileInternalInformation) < 0) return false;
    index = info.IndexNumber.QuadPart;
    return true;
}

// Whether the held folder lists `name` as the file of index `index` and as
// nothing else: every entry of that name, ignoring case (a case-sensitive
// folder may hold several), must be that file, and one must be. Only entries
// of that name are listed, however many files the folder holds.
path_check listed_as(HANDLE folder, const wchar_t* name, std::size_t name_length, LONGLONG index) noexcept {
    UNICODE_STRING filter = {};
    if (!native_name(name, name_length, filter)) return path_check::not_checked;
    alignas(FILE_ID_BOTH_DIR_INFORMATION) unsigned char page[4096];
    bool named = false;
    for (BOOLEAN restart = TRUE;; restart = FALSE) {
        IO_STATUS_BLOCK status = {};
        const NTSTATUS answer = ::NtQueryDirectoryFile(folder, nullptr, nullptr, nullptr, &status, page, sizeof page,
                                                       FileIdBothDirectoryInformation, FALSE, &filter, restart);
        if (answer == no_more_files || answer == no_such_file) break;
        if (answer < 0) return path_check::not_checked;
        for (std::size_t at = 0;;) {
            const auto* entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFORMATION*>(page + at);
            const std::size_t entry_length = entry->FileNameLength / sizeof(wchar_t);
            if (entry_length == name_length && same_text(entry->FileName, name, name_length, true)) {
                if (entry->FileId.QuadPart != index) return path_check::file_final_path;
                named = true;
            }
            if (entry->NextEntryOffset == 0) break;
            at += entry->NextEntryOffset;
        }
    }
    return named ? path_check::passed : path_check::file_final_path;
}

// Opens `name` in the held folder once more, by the folder's handle, for its
// attributes alone (no data access, so it takes no part in sharing; the link
// itself where the name is one), and judges what answers: the file of index
// `index`, no reparse point, one link, and a final path that is the folder's
// and the name. Opened so, the object lies on the folder's volume, whose
// serial is not asked again.
path_check opened_again_as(LONGLONG index, const held_folder& folder, const wchar_t* name,
                           std::size_t name_length) noexcept {
    UNICODE_STRING relative = {};
    if (!native_name(name, name_length, relative)) return path_check::not_checked;
    OBJECT_ATTRIBUTES attributes = {};
    InitializeObjectAttributes(&attributes, &relative, OBJ_CASE_INSENSITIVE, folder.handle(), nullptr);
    HANDLE raw = nullptr;
    IO_STATUS_BLOCK status = {};
    const NTSTATUS answer = ::NtCreateFile(&raw, FILE_READ_ATTRIBUTES | SYNCHRONIZE, &attributes, &status, nullptr, 0,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN,
                                           FILE_OPEN_REPARSE_POINT | FILE_NON_DIRECTORY_FILE |
                                               FILE_SYNCHRONOUS_IO_NONALERT,
                                           nullptr, 0);
    if (answer < 0)
        return answer == name_not_found || answer == path_not_found ? path_check::file_final_path
                                                                    : path_check::not_checked;
    const unique_hfile again(raw);
    LONGLONG seen_index = 0;
    FILE_BASIC_INFO basic = {};
    DWORD links = 0;
    if (!file_index(again.get(), seen_index) ||
        !::GetFileInformationByHandleEx(again.get(), FileBasicInfo, &basic, sizeof basic) ||
        !link_count(again.get(), links))
        return path_check::not_checked;
    if (seen_index != index) return path_check::file_final_path;
    if ((basic.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return path_check::file_reparse_point;
    if (links > 1) return path_check::file_links;
    const final_path seen_path(again.get(), folder.path().volume_serial());
    if (seen_path.empty()) return path_check::not_checked;
    return is_child_of(seen_path, folder.path(), name, name_length) ? path_check::passed : path_check::file_final_path;
}

} // namespace

const wchar_t* rule_text(path_check check) noexcept {
    switch (check) {
    case path_check::passed: return L"";
    case path_check::unavailable: return L"it cannot be opened by handle";
    case path_check::folder_reparse_point: return L"the folder is a reparse point";
    case path_check::folder_owner:
        return L"the folder's owner is not SYSTEM, Administrators, TrustedInstaller or this account";
    case path_check::file_reparse_point: return L"the file is a reparse point";
    case path_check::file_links: return L"the file has more than one link";
    case path_check::file_owner:
        return L"the file's owner is not SYSTEM, Administrators, TrustedInstaller or this account";
    case path_check::file_final_path: return L"the file's final path is not its folder's final path and its name";
    case path_check::file_name_taken: return L"the name exists but opens no file";
    case path_check::other_file: return L"the runtime opened another file than the one checked";
    case path_check::not_checked: return L"the handle could not be checked";
    case path_check::upper_reparse_point: return L"a folder above it is a reparse point";
    case path_check::not_held: return L"it cannot be opened by handle";
    case path_check::folder_final_path: return L"the folder's final path is not its parent's final path and its name";
    case path_check::not_created: return L"it could not be created";
    }
    return L"";
}

process_account::process_account() noexcept {
    HANDLE raw = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw)) return;
    const unique_handle token(raw);
    DWORD length = 0;
    valid_ = ::GetTokenInformation(token.get(), TokenUser, buffer_, sizeof buffer_, &length) != FALSE;
}

bool owner_allowed(PSECURITY_DESCRIPTOR descriptor, PSID self) noexcept {
    PSID owner = nullptr;
    BOOL defaulted = FALSE;
    if (descriptor == nullptr || !::GetSecurityDescriptorOwner(descriptor, &owner, &defaulted) || owner == nullptr)
        return false;
    if (::IsWellKnownSid(owner, WinLocalSystemSid) || ::IsWellKnownSid(owner, WinBuiltinAdministratorsSid)) return true;
    if (::EqualSid(owner, const_cast<six_part_sid*>(&trusted_installer))) return true;
    return self != nullptr && ::EqualSid(owner, self);
}

unique_local<void> folder_descriptor(PSID self) noexcept {
    if (self == nullptr) {
        ::SetLastError(ERROR_INVALID_SID);
        return nullptr;
    }
    LPWSTR raw_sid = nullptr;
    if (!::ConvertSidToStringSidW(self, &raw_sid)) return nullptr;
    const unique_local<wchar_t> sid_text(raw_sid);

    wchar_t text[512];
    const int length = ::_snwprintf(text, sizeof text / sizeof text[0], folder_descriptor_format, sid_text.get());
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof text / sizeof text[0]) {
        ::SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return nullptr;
    }
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(text, SDDL_REVISION_1, &descriptor, nullptr))
        return nullptr;
    return unique_local<void>(descriptor);
}

bool create_protected_folder(const wchar_t* path) noexcept {
    const process_account self;
    const unique_local<void> descriptor = folder_descriptor(self.sid());
    if (!descriptor) {
        if (::GetLastError() == ERROR_SUCCESS) ::SetLastError(ERROR_INVALID_SECURITY_DESCR);
        return false;
    }
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, descriptor.get(), FALSE};
    return ::CreateDirectoryW(path, &attributes) != FALSE;
}

final_path::final_path(HANDLE handle) noexcept {
    BY_HANDLE_FILE_INFORMATION info = {};
    if (!::GetFileInformationByHandle(handle, &info)) return;
    read(handle, info.dwVolumeSerialNumber);
}

final_path::final_path(HANDLE handle, DWORD volume_serial) noexcept { read(handle, volume_serial); }

void final_path::read(HANDLE handle, DWORD volume_serial) noexcept {
    volume_serial_ = volume_serial;
    // The path on its volume stands in only for a final path too long for the
    // system to give (Wine gives none over MAX_PATH); any other failure, such
    // as a name that changed under the handle, leaves the path empty.
    bool too_long = false;
    if (!read_final_path(handle, too_long) && !(too_long && read_volume_path(handle))) {
        heap_.reset();
        length_ = 0;
        volume_length_ = 0;
    }
}

bool final_path::read_final_path(HANDLE handle, bool& too_long) noexcept {
    constexpr DWORD flags = FILE_NAME_NORMALIZED | VOLUME_NAME_DOS;
    // The size the system answers for a buffer too small is not always
    // enough, and a buffer too small may also just fail: grow until the path
    // fits, within what a path can be.
    constexpr DWORD most = 0x10000;
    DWORD capacity = local_capacity;
    wchar_t* buffer = local_;
    for (;;) {
        const DWORD length = ::GetFinalPathNameByHandleW(handle, buffer, capacity, flags);
        if (length > 0 && length < capacity) {
            length_ = length;
            const std::size_t root = root_length(buffer, length);
            // "\\?\C:\": the volume's part ends before the root's separator.
            volume_length_ = root > 0 && buffer[root - 1] == L'\\' ? root - 1 : root;
            return true;
        }
        if (length == 0) {
            const DWORD error = ::GetLastError();
            if (error != ERROR_NOT_ENOUGH_MEMORY && error != ERROR_INSUFFICIENT_BUFFER && error != ERROR_MORE_DATA)
                return false;
        }
        if (capacity >= most) {
            too_long = true;
            return false;
        }
        const DWORD doubled = capacity * 2;
        capacity = length >= doubled ? length + 1 : doubled;
        if (capacity > most) capacity = most;
        heap_.reset(new (std::nothrow) wchar_t[capacity]);
        if (!heap_) return false;
        buffer = heap_.get();
    }
}

bool final_path::read_volume_path(HANDLE handle) noexcept {
    constexpr std::size_t most = 0x10000;
    constexpr std::size_t bytes = offsetof(FILE_NAME_INFO, FileName) + most * sizeof(wchar_t);
    const std::unique_ptr<unsigned char[]> raw(new (std::nothrow) unsigned char[bytes]);
    if (!raw) return false;
    auto* const info = reinterpret_cast<FILE_NAME_INFO*>(raw.get());
    if (!::GetFileInformationByHandleEx(handle, FileNameInfo, info, static_cast<DWORD>(bytes))) return false;
    const std::size_t length = info->FileNameLength / sizeof(wchar_t);
    if (length == 0 || length >= most) return false;
    heap_.reset(new (std::nothrow) wchar_t[length + 1]);
    if (!heap_) return false;
    std::wmemcpy(heap_.get(), info->FileName, length);
    heap_[length] = L'\0';
    length_ = length;
    volume_length_ = 0;
    return true;
}

final_path::final_path(final_path&& other) noexcept
    : heap_(std::move(other.heap_)), length_(std::exchange(other.length_, 0)),
      volume_length_(std::exchange(other.volume_length_, 0)), volume_serial_(other.volume_serial_) {
    if (!heap_) std::wmemcpy(local_, other.local_, local_capacity);
}

final_path& final_path::operator=(final_path&& other) noexcept {
    if (this != &other) {
        heap_ = std::move(other.heap_);
        length_ = std::exchange(other.length_, 0);
        volume_length_ = std::exchange(other.volume_length_, 0);
        volume_serial_ = other.volume_serial_;
        if (!heap_) std::wmemcpy(local_, other.local_, local_capacity);
    }
    return *this;
}

HANDLE held_folder::handle() const noexcept {
    return check_ == path_check::passed && count_ > 0 ? levels_[count_ - 1].get() : nullptr;
}

held_folder hold_folder(const wchar_t* folder, std::size_t own_levels, bool create) noexcept {
    held_folder held;
    if (folder == nullptr || *folder == L'\0') return held;
    std::size_t length = 0;
    const std::unique_ptr<wchar_t[]> full = full_path_of(folder, length);
    if (!full) return held;
    const std::size_t root = root_length(full.get(), length);
    if (root == 0) return held;
    while (length > root && full[length - 1] == L'\\') --length;
    full[length] = L'\0';

    // The levels below the root, counted; each ends at a separator or the end.
    std::size_t below = 0;
    for (std::size_t at = root; at < length; ++at)
        if (full[at] == L'\\' || at + 1 == length) ++below;
    held.levels_.reset(new (std::nothrow) unique_hfile[below + 1]);
    if (!held.levels_) return held;

    // The root, with its separator, held but not judged.
    {
        std::unique_ptr<wchar_t[]> text(new (std::nothrow) wchar_t[root + 2]);
        if (!text) return held;
        std::wmemcpy(text.get(), full.get(), root);
        std::size_t end = root;
        if (text[end - 1] != L'\\') text[end++] = L'\\';
        text[end] = L'\0';
        held.levels_[0].reset(::CreateFileW(text.get(), upper_folder_access, folder_share, nullptr, OPEN_EXISTING,
                                            FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        if (!held.levels_[0]) {
            held.check_ = is_missing(::GetLastError()) ? path_check::unavailable : path_check::not_held;
            return held;
        }
        held.count_ = 1;
        held.check_ = path_check::passed;
    }

    const process_account self;
    std::size_t level = 0;
    std::size_t start = root;
    while (start < length) {
        std::size_t end = start;
        while (end < length && full[end] != L'\\') ++end;
        ++level;
        const bool own = level + own_levels > below;
        const bool last = level == below;
        // The level's full path: the text up to its end, cut there for the call.
        const wchar_t kept = full[end];
        full[end] = L'\0';
        DWORD error = ERROR_SUCCESS;
        unique_hfile& handle = held.levels_[level];
        held.check_ = open_level(full.get(), own, self.sid(), handle, error);
        if (held.check_ == path_check::unavailable && is_missing(error) && create) {
            if (!last) {
                // Only the last level is ever made; CreateDirectoryW would say so.
                held.check_ = path_check::not_created;
                held.error_ = ERROR_PATH_NOT_FOUND;
                return held;
            }
            // Made while every level above is held; another process may make
            // it first, which is then judged as a found one.
            if (create_protected_folder(full.get())) {
                held.created_ = true;
            } else if (const DWORD create_error = ::GetLastError(); create_error != ERROR_ALREADY_EXISTS) {
                held.check_ = path_check::not_created;
                held.error_ = create_error;
                return held;
            }
            held.check_ = open_level(full.get(), own, self.sid(), handle, error);
            if (held.check_ == path_check::passed && held.created_) {
                const final_path parent(held.levels_[level - 1].get());
                const final_path made(handle.get());
                if (parent.empty() || made.empty())
                    held.check_ = path_check::not_checked;
                else if (!is_child_of(made, parent, full.get() + start, end - start))
                    held.check_ = path_check::folder_final_path;
            }
        }
        full[end] = kept;
        if (held.check_ != path_check::passed) {
            handle.reset();
            return held;
        }
        held.count_ = level + 1;
        start = end + 1;
    }
    held.final_path_ = final_path(held.levels_[held.count_ - 1].get());
    if (held.final_path_.empty()) held.check_ = path_check::not_checked;
    return held;
}

path_check check_folder(const wchar_t* folder) noexcept {
    if (folder == nullptr || *folder == L'\0') return path_check::unavailable;
    const process_account self;
    unique_hfile handle;
    DWORD error = ERROR_SUCCESS;
    return open_level(folder, true, self.sid(), handle, error);
}

path_check check_file_in_folder(HANDLE file, const final_path& folder, const wchar_t* name) noexcept {
    if (file == nullptr || file == INVALID_HANDLE_VALUE || name == nullptr) return path_check::not_checked;
    BY_HANDLE_FILE_INFORMATION info = {};
    if (!::GetFileInformationByHandle(file, &info)) return path_check::not_checked;
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return path_check::unavailable;
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return path_check::file_reparse_point;
    if (info.nNumberOfLinks > 1) return path_check::file_links;
    const process_account self;
    bool asked = false;
    if (!owner_of_handle_allowed(file, self.sid(), asked))
        return asked ? path_check::file_owner : path_check::not_checked;
    const final_path file_path(file);
    if (folder.empty() || file_path.empty()) return path_check::not_checked;
    return is_child_of(file_path, folder, name, std::wcslen(name)) ? path_check::passed : path_check::file_final_path;
}

path_check confirm_file_in_folder(HANDLE file, const held_folder& folder, const wchar_t* name) noexcept {
    if (file == nullptr || file == INVALID_HANDLE_VALUE || folder.handle() == nullptr || name == nullptr)
        return path_check::not_checked;
    DWORD links = 0;
    LONGLONG index = 0;
    if (!link_count(file, links) || !file_index(file, index)) return path_check::not_checked;
    if (links > 1) return path_check::file_links;
    const std::size_t name_length = std::wcslen(name);

    // Each look below sees the name at one instant. Where share modes do not
    // hold the name (renames from the Linux side under Wine), a name swapped
    // back and forth could pass any single look; the order makes a swap pass
    // only by flipping the name at several chosen moments, each within one
    // call:
    // - a symbolic link to a file opens its target, and the listing shows it
    //   with the target's index, but the opened object's final path is the
    //   target's own: a handle of the target with the report's final path
    //   comes only from a name that was the link when opened and the report
    //   when its name was taken. The second open must win that again, and the
    //   listing after it must then see the link once more;
    // - a second name of another file opens that file with the report's final
    //   path but shows two links: the link count here must see the file alone,
    //   the second open must find the name on the file and yet one link, and
    //   the listing after it the name on the file again, with one link once
    //   more after the listing.
    // The caller asks this both before and after the read.
    const path_check opened = opened_again_as(index, folder, name, name_length);
    if (opened != path_check::passed) return opened;
    const path_check listed = listed_as(folder.handle(), name, name_length, index);
    if (listed != path_check::passed) return listed;
    if (!link_count(file, links)) return path_check::not_checked;
    return links > 1 ? path_check::file_links : path_check::passed;
}

checked_file open_checked_file(const wchar_t* path, open_disposition disposition, std::size_t own_levels) noexcept {
    checked_file result;
    if (path == nullptr || *path == L'\0') return result;
    std::size_t length = 0;
    const std::unique_ptr<wchar_t[]> full = full_path_of(path, length);
    if (!full) return result;
    std::size_t name_at = length;
    while (name_at > 0 && full[name_at - 1] != L'\\') --name_at;
    const wchar_t* const name = full.get() + name_at;
    if (name_at == 0 || *name == L'\0') return result;

    // The folder: the full path up to the name, its separator kept (a root
    // stays a root).
    {
        const wchar_t kept = full[name_at];
        full[name_at] = L'\0';
        result.folder_ = hold_folder(full.get(), own_levels, disposition == open_disposition::existing_or_new);
        full[name_at] = kept;
    }
    result.check_ = result.folder_.check();
    if (result.check_ != path_check::passed) return result;

    // Never open-always: on a link to nothing that would create the link's target.
    const DWORD share = file_share(disposition);
    result.file_.reset(
        ::CreateFileW(full.get(), file_access, share, nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!result.file_) {
        const DWORD error = ::GetLastError();
        result.check_ = path_check::unavailable;
        if (disposition != open_disposition::existing_or_new || error != ERROR_FILE_NOT_FOUND) return result;
        result.file_.reset(::CreateFileW(full.get(), file_access, share, nullptr, CREATE_NEW,
                                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (!result.file_) {
            const DWORD create_error = ::GetLastError();
            if (create_error == ERROR_FILE_EXISTS || create_error == ERROR_ALREADY_EXISTS)
                result.check_ = path_check::file_name_taken;
            return result;
        }
        result.created_ = true;
    }
    // A file system may follow a link even when asked to open the link itself
    // (Wine does for a link to a folder): the name shows it then.
    result.check_ = name_is_reparse_point(full.get())
                        ? path_check::file_reparse_point
                        : check_file_in_folder(result.file_.get(), result.folder_.path(), name);
    if (result.check_ != path_check::passed) result.file_.reset();
    return result;
}

checked_stream open_checked_stream(const wchar_t* path, open_disposition disposition, stream_opener open,
                                   std::size_t own_levels) noexcept {
    checked_stream result;
    if (open == nullptr) return result;
    result.file = open_checked_file(path, disposition, own_levels);
    result.check = result.file.check();
    if (result.check != path_check::passed) return result;
    BY_HANDLE_FILE_INFORMATION checked = {};
    if (!::GetFileInformationByHandle(result.file.handle(), &checked)) {
        result.check = path_check::not_checked;
        return result;
    }

    // The checks passed; the runtime opens the path as it always has, while
    // the checked handles still hold every level and the file in place.
    unique_file stream(open(path));
    if (!stream) return result;
    const int descriptor = ::_fileno(stream.get());
    const HANDLE runtime_handle = descriptor >= 0 ? reinterpret_cast<HANDLE>(::_get_osfhandle(descriptor))
                                                  : INVALID_HANDLE_VALUE;
    BY_HANDLE_FILE_INFORMATION opened = {};
    if (runtime_handle == INVALID_HANDLE_VALUE || !::GetFileInformationByHandle(runtime_handle, &opened) ||
        !same_file(checked, opened)) {
        result.check = path_check::other_file;
        return result;
    }
    result.stream = std::move(stream);
    return result;
}

} // namespace orvik::win

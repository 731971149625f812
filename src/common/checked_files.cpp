// The module's folders and the checked open of a file in them.
#include "common/checked_files.h"

#include <windows.h>
#include <aclapi.h>
#include <io.h>
#include <sddl.h>

#include <cstddef>
#include <cwchar>
#include <memory>
#include <new>

namespace orvik::win {

namespace {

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

// What the checks open: enough to read attributes and the owner, no data. The
// share mode leaves out FILE_SHARE_DELETE, so that while the handle is held
// nobody can delete or rename the object and put another in its place.
constexpr DWORD check_access = READ_CONTROL | FILE_READ_ATTRIBUTES;
constexpr DWORD check_share = FILE_SHARE_READ | FILE_SHARE_WRITE;

bool is_separator(wchar_t c) noexcept { return c == L'\\' || c == L'/'; }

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

// The handle's final path, as GetFinalPathNameByHandleW gives it with DOS
// drive letters; empty text when it cannot be read. A path that fits MAX_PATH
// needs no heap.
class final_path final {
public:
    explicit final_path(HANDLE handle) noexcept {
        DWORD length = ::GetFinalPathNameByHandleW(handle, local_, local_capacity,
                                                   FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length >= local_capacity) {
            // Too long for the local buffer: `length` is the size it needs.
            const DWORD needed = length;
            heap_.reset(new (std::nothrow) wchar_t[needed]);
            if (!heap_) return;
            text_ = heap_.get();
            length = ::GetFinalPathNameByHandleW(handle, text_, needed, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
            if (length >= needed) return;
        }
        length_ = length;
    }
    final_path(const final_path&) = delete;
    final_path& operator=(const final_path&) = delete;

    bool empty() const noexcept { return length_ == 0; }
    const wchar_t* data() const noexcept { return text_; }
    std::size_t size() const noexcept { return length_; }

private:
    static constexpr DWORD local_capacity = MAX_PATH + 1;
    wchar_t local_[local_capacity] = {};
    std::unique_ptr<wchar_t[]> heap_;
    wchar_t* text_ = local_;
    std::size_t length_ = 0;
};

bool same_text_ignoring_case(const wchar_t* a, std::size_t a_length, const wchar_t* b, std::size_t b_length) noexcept {
    if (a_length > INT_MAX || b_length > INT_MAX) return false;
    return ::CompareStringOrdinal(a, static_cast<int>(a_length), b, static_cast<int>(b_length), TRUE) == CSTR_EQUAL;
}

// True when `file` is `folder` plus one separator and `name`, compared
// without regard to case.
bool file_is_in_folder(const final_path& file, const final_path& folder, const wchar_t* name,
                       std::size_t name_length) noexcept {
    std::size_t folder_length = folder.size();
    while (folder_length > 0 && folder.data()[folder_length - 1] == L'\\') --folder_length;
    if (file.size() != folder_length + 1 + name_length) return false;
    if (file.data()[folder_length] != L'\\') return false;
    return same_text_ignoring_case(file.data(), folder_length, folder.data(), folder_length) &&
           same_text_ignoring_case(file.data() + folder_length + 1, name_length, name, name_length);
}

// Opens `folder` by handle and checks it; on `passed`, `handle` holds it.
path_check open_folder(const wchar_t* folder, PSID self, unique_hfile& handle) noexcept {
    handle.reset(::CreateFileW(folder, check_access, check_share, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!handle) return path_check::unavailable;
    // The attributes alone: the folder's volume and index are not needed.
    FILE_BASIC_INFO info = {};
    if (!::GetFileInformationByHandleEx(handle.get(), FileBasicInfo, &info, sizeof info))
        return path_check::not_checked;
    if ((info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return path_check::unavailable;
    if ((info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 || name_is_reparse_point(folder))
        return path_check::folder_reparse_point;
    bool asked = false;
    if (!owner_of_handle_allowed(handle.get(), self, asked))
        return asked ? path_check::folder_owner : path_check::not_checked;
    return path_check::passed;
}

// The folder part of a path: up to its last separator (the separator kept
// after a drive or at the root), "C:." for "C:name", "." for a bare name.
// Null when out of memory.
std::unique_ptr<wchar_t[]> folder_of(const wchar_t* path, std::size_t& name_at) noexcept {
    const std::size_t length = std::wcslen(path);
    std::size_t cut = length;
    while (cut > 0 && !is_separator(path[cut - 1]) && path[cut - 1] != L':') --cut;
    name_at = cut;
    std::unique_ptr<wchar_t[]> folder(new (std::nothrow) wchar_t[cut + 2]);
    if (!folder) return folder;
    if (cut == 0) {
        folder[0] = L'.';
        folder[1] = L'\0';
    } else if (path[cut - 1] == L':') {
        std::wmemcpy(folder.get(), path, cut);
        folder[cut] = L'.';
        folder[cut + 1] = L'\0';
    } else {
        // "C:\name" and "\name" keep the separator: the root is the folder.
        const bool root = cut == 1 || path[cut - 2] == L':';
        const std::size_t kept = root ? cut : cut - 1;
        std::wmemcpy(folder.get(), path, kept);
        folder[kept] = L'\0';
    }
    return folder;
}

bool same_file(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) noexcept {
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
           a.nFileIndexLow == b.nFileIndexLow;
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

path_check check_folder(const wchar_t* folder) noexcept {
    if (folder == nullptr || *folder == L'\0') return path_check::unavailable;
    const process_account self;
    unique_hfile handle;
    return open_folder(folder, self.sid(), handle);
}

checked_stream open_checked_file(const wchar_t* path, open_disposition disposition, stream_opener open) noexcept {
    checked_stream result;
    if (path == nullptr || *path == L'\0' || open == nullptr) return result;
    std::size_t name_at = 0;
    const std::unique_ptr<wchar_t[]> folder = folder_of(path, name_at);
    const wchar_t* const name = path + name_at;
    const std::size_t name_length = std::wcslen(name);
    if (!folder || name_length == 0) return result;

    const process_account self;
    unique_hfile folder_handle;
    result.check = open_folder(folder.get(), self.sid(), folder_handle);
    if (result.check != path_check::passed) return result;

    // Never open-always: on a link to nothing that would create the link's target.
    unique_hfile file(
        ::CreateFileW(path, check_access, check_share, nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file) {
        const DWORD error = ::GetLastError();
        result.check = path_check::unavailable;
        if (disposition != open_disposition::existing_or_new || error != ERROR_FILE_NOT_FOUND) return result;
        file.reset(::CreateFileW(path, check_access, check_share, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (!file) {
            const DWORD create_error = ::GetLastError();
            if (create_error == ERROR_FILE_EXISTS || create_error == ERROR_ALREADY_EXISTS)
                result.check = path_check::file_name_taken;
            return result;
        }
    }

    BY_HANDLE_FILE_INFORMATION checked = {};
    result.check = path_check::not_checked;
    if (!::GetFileInformationByHandle(file.get(), &checked)) return result;
    result.check = path_check::unavailable;
    if ((checked.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return result;
    result.check = path_check::file_reparse_point;
    if ((checked.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 || name_is_reparse_point(path)) return result;
    result.check = path_check::file_links;
    if (checked.nNumberOfLinks > 1) return result;
    bool asked = false;
    if (!owner_of_handle_allowed(file.get(), self.sid(), asked)) {
        result.check = asked ? path_check::file_owner : path_check::not_checked;
        return result;
    }
    {
        const final_path folder_path(folder_handle.get());
        const final_path file_path(file.get());
        result.check = path_check::not_checked;
        if (folder_path.empty() || file_path.empty()) return result;
        result.check = path_check::file_final_path;
        if (!file_is_in_folder(file_path, folder_path, name, name_length)) return result;
    }

    // The checks passed; the runtime opens the path as it always has, while
    // the checked handles still hold folder and file in place.
    result.check = path_check::passed;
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

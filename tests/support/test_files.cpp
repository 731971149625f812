// Files for the tests.
#include "test_files.h"

#include "orvik/win/win_resource.h"

#include <windows.h>

#include <atomic>

namespace zvtest {

namespace {

// A name part that no other live process or object of this one uses.
std::wstring unique_suffix() {
    static std::atomic<unsigned> counter{0};
    // The three parts tell apart live processes by id, a reused id by tick count, and calls within
    // one tick by the counter, as in 4120-883512-0 and then 4120-883512-1.
    return std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(::GetTickCount64()) + L"-" +
           std::to_wstring(counter++);
}

} // namespace

std::wstring program_folder() {
    wchar_t buffer[32768];
    const DWORD length = ::GetModuleFileNameW(nullptr, buffer, 32768);
    std::wstring path(buffer, length);
    return path.substr(0, path.find_last_of(L"\\/"));
}

std::wstring scratch_root() {
    wchar_t drive[MAX_PATH];
    const DWORD length = ::GetEnvironmentVariableW(L"SystemDrive", drive, MAX_PATH);
    std::wstring root = (length > 0 && length < MAX_PATH ? std::wstring(drive, length) : std::wstring(L"C:")) +
                        L"\\zvzph-tests";
    // Made by the test run's fixture; made here for a program started by hand.
    ::CreateDirectoryW(root.c_str(), nullptr);
    return root;
}

scratch_folder::scratch_folder() {
    path_ = scratch_root() + L"\\" + unique_suffix();
    if (!::CreateDirectoryW(path_.c_str(), nullptr)) throw std::runtime_error("cannot create a scratch folder");
}

scratch_folder::~scratch_folder() { delete_tree(path_); }

// Empties the folder depth first, since RemoveDirectoryW takes only an empty one. Failures are not
// reported; scratch_folder's destructor calls this, and a path that doesn't exist simply has
// nothing to list.
void delete_tree(const std::wstring& path) {
    WIN32_FIND_DATAW data;
    HANDLE find = ::FindFirstFileW((path + L"\\*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = data.cFileName;
            // Following these two entries would recurse into the same folder or its parent. The
            // continue still runs FindNextFileW in the loop condition.
            if (name == L"." || name == L"..") continue;
            const std::wstring child = path + L"\\" + name;
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                delete_tree(child);
            else {
                ::SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
                ::DeleteFileW(child.c_str());
            }
        } while (::FindNextFileW(find, &data));
        ::FindClose(find);
    }
    ::RemoveDirectoryW(path.c_str());
}

bool file_exists(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Answers an empty string both for a file that can't be opened and for an empty one; file_exists
// tells a missing one apart. Sharing write access lets it read a file another handle still writes.
std::string read_file_bytes(const std::wstring& path) {
    orvik::win::unique_hfile file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                                OPEN_EXISTING, 0, nullptr));
    if (!file) return {};
    std::string bytes;
    char chunk[65536];
    DWORD got = 0;
    while (::ReadFile(file.get(), chunk, sizeof chunk, &got, nullptr) && got > 0) bytes.append(chunk, got);
    return bytes;
}

void write_file_bytes(const std::wstring& path, const std::string& bytes) {
    orvik::win::unique_hfile file(
        ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) throw std::runtime_error("cannot write a test file");
    DWORD written = 0;
    if (!bytes.empty() && !::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr))
        throw std::runtime_error("cannot write a test file");
}

} // namespace zvtest

// Where a scan's result file lies: <ProgramData>\Zentravo Tavrin\.results\<id>,
// with the product and results folders created on the way.
#include "common/scan_helpers.h"

#include "common/checked_files.h"
#include "orvik/win/win_resource.h"

#include "orvik/logging/logging.h"

#include <windows.h>
#include <shlobj.h>

#include <array>
#include <atomic>

namespace {

constexpr wchar_t log_source[] = L"src/common/scan_helpers";
constexpr wchar_t get_result_file_name[] = L"scan::ScanGetResultFileName";
constexpr wchar_t ensure_directory_name[] = L"scan::ScanEnsureDirectory";

// FOLDERID_ProgramData, the machine-wide application data folder.
constexpr GUID program_data_folder = {0x62AB5D82, 0xFDC1, 0x4DC3, {0xA9, 0xDD, 0x07, 0x0D, 0x1D, 0x49, 0x5D, 0x97}};

constexpr wchar_t product_folder[] = L"Zentravo Tavrin";
constexpr wchar_t results_folder[] = L".results";

wchar_t ascii_upper(wchar_t c) noexcept { return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c; }

bool same_ascii_no_case(std::wstring_view a, std::wstring_view b) noexcept {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
    return true;
}

// True when Windows would open a device for a file of this name: the part
// before the first ".", without trailing spaces and dots, is a device name
// ("nul", "CON.txt", "con .json", "COM1." all are). COM and LPT take a digit
// 1 to 9 or a superscript one, two or three.
bool names_device(std::wstring_view name) noexcept {
    std::wstring_view stem = name.substr(0, name.find(L'.'));
    while (!stem.empty() && (stem.back() == L' ' || stem.back() == L'.')) stem.remove_suffix(1);

    static constexpr std::array<std::wstring_view, 6> plain = {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"};
    for (const std::wstring_view device : plain)
        if (same_ascii_no_case(stem, device)) return true;

    const auto port_digit = [](wchar_t c) {
        return (c >= L'1' && c <= L'9') || c == L'\u00b9' || c == L'\u00b2' || c == L'\u00b3';
    };
    if (stem.size() == 4 && port_digit(stem[3]))
        return same_ascii_no_case(stem.substr(0, 3), L"COM") || same_ascii_no_case(stem.substr(0, 3), L"LPT");
    return false;
}

// True when the identifier can name a file inside the results folder and
// nothing else: no folder part, no drive, no "." or "..", no device.
bool plain_file_name(std::wstring_view scan_id) noexcept {
    if (scan_id.find_first_of(L"\\/:") != std::wstring_view::npos) return false;
    if (scan_id == L"." || scan_id == L"..") return false;
    return !names_device(scan_id);
}

// The shell's known-folder call and the COM allocator's release of its text,
// bound by name from the system folder on first use. Only the scan events
// need the folder, so the module imports neither library: a feature or update
// event never maps shell32 and the GUI libraries it pulls in. Binding happens
// inside a run, never under the loader lock.
//
// Once bound, the libraries stay loaded for the rest of the process: freeing
// them after each look-up would make every later scan event of a host that
// keeps the module loaded map the shell's chain again (shell32 unloads when
// nothing else holds it), and the module cannot free them when it is itself
// unloaded (FreeLibrary is not safe under the loader lock). A failed binding
// keeps nothing and is tried again by the next look-up.
class known_folder_api final {
public:
    using get_path_fn = decltype(&::SHGetKnownFolderPath);
    using free_fn = decltype(&::CoTaskMemFree);

    // Constant-initialised: nothing runs when the module loads.
    constexpr known_folder_api() noexcept = default;

    // True when both functions are bound (now or before).
    bool bind() noexcept {
        if (get_path_.load(std::memory_order_acquire) != nullptr) return true;
        const HMODULE shell = load_system_library(L"shell32.dll");
        const HMODULE com = load_system_library(L"ole32.dll");
        const auto get_path = orvik::win::get_function<get_path_fn>(shell, "SHGetKnownFolderPath");
        const auto release = orvik::win::get_function<free_fn>(com, "CoTaskMemFree");
        if (get_path == nullptr || release == nullptr) {
            if (shell != nullptr) ::FreeLibrary(shell);
            if (com != nullptr) ::FreeLibrary(com);
            return false;
        }
        // free_ first: a caller that sees get_path_ sees free_ too.
        free_.store(release, std::memory_order_release);
        get_path_.store(get_path, std::memory_order_release);
        return true;
    }

    // After bind(): the folder's path, released by release_text.
    HRESULT get_path(const GUID& folder, PWSTR* path) const noexcept {
        return get_path_.load(std::memory_order_acquire)(folder, 0, nullptr, path);
    }
    void release_text(wchar_t* text) const noexcept { free_.load(std::memory_order_acquire)(text); }

private:
    static HMODULE load_system_library(const wchar_t* name) noexcept {
        return ::LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    }

    std::atomic<get_path_fn> get_path_{nullptr};
    std::atomic<free_fn> free_{nullptr};
};

known_folder_api shell_api;

// Text the shell allocated, released through the bound allocator on every path.
class known_folder_text final {
public:
    explicit known_folder_text(const known_folder_api& api) noexcept : api_(api) {}
    ~known_folder_text() {
        if (text_ != nullptr) api_.release_text(text_);
    }
    known_folder_text(const known_folder_text&) = delete;
    known_folder_text& operator=(const known_folder_text&) = delete;

    PWSTR* out() noexcept { return &text_; }
    const wchar_t* get() const noexcept { return text_; }

private:
    const known_folder_api& api_;
    PWSTR text_ = nullptr;
};

} // namespace

bool os_path_t::append(std::wstring& result, std::wstring_view base, std::wstring_view component) {
    constexpr std::size_t max_length = capacity - 1; // room for the terminator
    if (base.size() > max_length) return false;

    std::wstring buffer;
    buffer.reserve(max_length);
    buffer.append(base);
    if (buffer.size() >= 2 && buffer.back() != L'\\') {
        if (buffer.size() + 1 > max_length) return false;
        buffer.push_back(L'\\');
    }
    if (component.size() > max_length - buffer.size()) return false;
    buffer.append(component);

    if (buffer.empty()) return false;
    result = std::move(buffer);
    return true;
}

namespace {

// ScanEnsureDirectory, with the last `own_levels` levels of the path judged
// as the module's own folders.
bool ensure_directory(const std::wstring& path, std::size_t own_levels) {
    if (path.empty()) return false;

    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        ORVIK_LOG_INFO(ensure_directory_name, L"%s already exists and is not a directory", path.c_str());
        return false;
    }

    // Every level is held from the root down and judged; a missing folder is
    // made (one level, protected) while the levels above it are held, and
    // found or just made, it must not be a link, nor another account's.
    const orvik::win::held_folder folder = orvik::win::hold_folder(path.c_str(), own_levels, true);
    const orvik::win::path_check check = folder.check();
    if (check == orvik::win::path_check::passed) return true;
    if (check == orvik::win::path_check::not_created) {
        ORVIK_LOG_INFO(ensure_directory_name, L"CreateDirectoryW %s failed: %lu", path.c_str(), folder.error());
        return false;
    }
    ORVIK_LOG_INFO(ensure_directory_name, L"%s refused: %s", path.c_str(), orvik::win::rule_text(check));
    return false;
}

} // namespace

namespace scan {

bool ScanEnsureDirectory(const std::wstring& path) { return ensure_directory(path, 1); }

bool ScanGetResultFileName(std::wstring& result, const std::wstring& scan_id) {
    const auto fail = []() {
        ORVIK_LOG_INFO(get_result_file_name, L"ScanGetResultFileName failed");
        return false;
    };

    if (scan_id.empty()) {
        ORVIK_LOG_INFO(get_result_file_name, L"scanID is empty");
        return fail();
    }
    if (!plain_file_name(scan_id)) {
        fail();
        // The cause, after the line every failure ends with.
        ORVIK_LOG_INFO(get_result_file_name,
                       L"scanID '%s' is not a plain file name (a folder, drive, . or .., or device name)",
                       scan_id.c_str());
        return false;
    }

    // Libraries that cannot be bound end the look-up as a failed call does.
    if (!shell_api.bind()) return fail();
    // The shell's text is released on every path, also when the call failed.
    known_folder_text known_folder(shell_api);
    const HRESULT hr = shell_api.get_path(program_data_folder, known_folder.out());
    if (FAILED(hr) || known_folder.get() == nullptr) return fail();
    if (*known_folder.get() == L'\0') {
        ORVIK_LOG_INFO(get_result_file_name, L"SHGetKnownFolderPath returned an empty/nullptr string");
        return fail();
    }

    std::wstring path;
    if (!os_path_t::append(path, known_folder.get(), product_folder)) {
        ORVIK_LOG_INFO(get_result_file_name, L"os_path_t::append [1] failed");
        return fail();
    }
    if (!ensure_directory(path, 1)) return fail();

    if (!os_path_t::append(path, path, results_folder)) {
        ORVIK_LOG_INFO(get_result_file_name, L"os_path_t::append [2] failed");
        return fail();
    }
    if (!ensure_directory(path, scan::result_folder_levels)) return fail();

    if (!os_path_t::append(path, path, scan_id)) {
        ORVIK_LOG_INFO(get_result_file_name, L"os_path_t::append [3] failed");
        return fail();
    }

    result = std::move(path);
    ORVIK_LOG_INFO(get_result_file_name, L"ScanGetResultFileName ok ==> %s", result.c_str());
    return true;
}

bool ScanResultFolders(std::wstring& product, std::wstring& results) {
    if (!shell_api.bind()) return false;
    known_folder_text known_folder(shell_api);
    const HRESULT hr = shell_api.get_path(program_data_folder, known_folder.out());
    if (FAILED(hr) || known_folder.get() == nullptr || *known_folder.get() == L'\0') return false;
    std::wstring product_path;
    std::wstring results_path;
    if (!os_path_t::append(product_path, known_folder.get(), product_folder) ||
        !os_path_t::append(results_path, product_path, results_folder))
        return false;
    product = std::move(product_path);
    results = std::move(results_path);
    return true;
}

} // namespace scan

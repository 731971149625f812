// Helpers for the test programs.
#include "test_support.h"

#include "orvik/win/win_resource.h"

#include <atomic>
#include <cctype>
#include <cstddef>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace zvtest {

namespace {

// Gives a test program throwaway surroundings and tools to look at results. The scoped types
// redirect HKEY_LOCAL_MACHINE, change an environment variable or create a folder, and their
// destructors undo it; the folder and the registry key take their names from unique_suffix so that
// runs side by side don't collide. run_process starts a child under temporary environment changes
// and returns its output as one string, which split_lines can cut up. The PE readers go through
// load_pe_image and pe_image to list exports and imports straight from file bytes.
std::wstring unique_suffix() {
    static std::atomic<unsigned> counter{0};
    return std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(::GetTickCount64()) + L"-" +
           std::to_wstring(counter++);
}

// Opens the key or creates it, missing parents included, with no more access than setting a value
// needs. Failures come back as the status and nothing is thrown.
LONG write_value(HKEY root, const std::wstring& subkey, const std::wstring& name, DWORD type,
                 const void* data, DWORD size) {
    HKEY raw = nullptr;
    LONG status = ::RegCreateKeyExW(root, subkey.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &raw, nullptr);
    if (status != ERROR_SUCCESS) return status;
    orvik::win::unique_hkey key(raw);
    return ::RegSetValueExW(key.get(), name.c_str(), 0, type, static_cast<const BYTE*>(data), size);
}

} // namespace

// The scratch key sits under HKEY_CURRENT_USER, which a user can write without elevation.
// RegOverridePredefKey redirects only this process, so a child started by run_process still sees
// the real HKEY_LOCAL_MACHINE.
scoped_hklm_override::scoped_hklm_override() : path_(L"Software\\zvzph-tests\\" + unique_suffix()) {
    LONG status =
        ::RegCreateKeyExW(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key_, nullptr);
    if (status != ERROR_SUCCESS) throw std::runtime_error("cannot create the scratch registry key");
    status = ::RegOverridePredefKey(HKEY_LOCAL_MACHINE, key_);
    if (status != ERROR_SUCCESS) throw std::runtime_error("cannot redirect HKEY_LOCAL_MACHINE");
}

// Lifts the redirection before anything else, so that HKEY_LOCAL_MACHINE no longer points at the
// key when it is closed and its tree deleted.
scoped_hklm_override::~scoped_hklm_override() {
    ::RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
    ::RegCloseKey(key_);
    ::RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str());
}

LONG set_reg_dword(HKEY root, const std::wstring& subkey, const std::wstring& name, DWORD value) {
    return write_value(root, subkey, name, REG_DWORD, &value, sizeof value);
}

LONG set_reg_string(HKEY root, const std::wstring& subkey, const std::wstring& name, const std::wstring& value,
                    DWORD type) {
    return write_value(root, subkey, name, type, value.c_str(),
                       static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

LONG set_reg_binary(HKEY root, const std::wstring& subkey, const std::wstring& name, const void* data,
                    DWORD size, DWORD type) {
    return write_value(root, subkey, name, type, data, size);
}

// Needs a live scoped_hklm_override, since the three values go to whatever HKEY_LOCAL_MACHINE
// stands for at the time.
void give_consent(bool personalized_security_tips) {
    const std::wstring prefs = L"SOFTWARE\\Zentravo Tavrin\\prefs";
    set_reg_dword(HKEY_LOCAL_MACHINE, prefs, L"eula", 1);
    set_reg_dword(HKEY_LOCAL_MACHINE, prefs, L"product_reports", 1);
    set_reg_dword(HKEY_LOCAL_MACHINE, prefs, L"personalized_security_tips", personalized_security_tips ? 1 : 0);
}

scoped_environment::scoped_environment(std::wstring name, const std::optional<std::wstring>& value)
    : name_(std::move(name)) {
    ::SetLastError(ERROR_SUCCESS);
    // Asks for the size only. Zero means missing or failed, and the last error, cleared
    // beforehand, tells which; a missing variable leaves previous_ without a value, so the
    // destructor removes it again.
    const DWORD needed = ::GetEnvironmentVariableW(name_.c_str(), nullptr, 0);
    if (needed > 0) {
        std::wstring text(needed, L'\0');
        const DWORD length = ::GetEnvironmentVariableW(name_.c_str(), text.data(), needed);
        text.resize(length < needed ? length : 0);
        previous_ = std::move(text);
    } else if (::GetLastError() != ERROR_ENVVAR_NOT_FOUND) {
        previous_ = std::wstring();  // set, but empty
    }
    // Removing a variable may fail because it isn't there, which is the wanted state, so only a
    // failed set throws.
    if (!::SetEnvironmentVariableW(name_.c_str(), value ? value->c_str() : nullptr) && value)
        throw std::runtime_error("cannot set an environment variable");
}

scoped_environment::~scoped_environment() {
    ::SetEnvironmentVariableW(name_.c_str(), previous_ ? previous_->c_str() : nullptr);
}

// Starts the child with both output streams on one pipe, drains the pipe, then waits. Waiting
// first could hang: a child that fills the pipe blocks until someone reads. Output ends when the
// last write handle closes, so a grandchild that inherited it keeps the call waiting.
process_result run_process(const std::wstring& command_line,
                           const std::vector<std::pair<std::wstring, std::wstring>>& environment,
                           const std::wstring& working_directory) {
    // Both pipe ends are created inheritable, as the child needs the write end; the read end is
    // taken out of inheritance right after.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE read_raw = nullptr;
    HANDLE write_raw = nullptr;
    if (!::CreatePipe(&read_raw, &write_raw, &inherit, 0)) throw std::runtime_error("CreatePipe failed");
    orvik::win::unique_handle read_end(read_raw);
    orvik::win::unique_handle write_end(write_raw);
    ::SetHandleInformation(read_end.get(), HANDLE_FLAG_INHERIT, 0);

    // The child's environment: ours, with the given entries set for the call.
    std::vector<std::unique_ptr<scoped_environment>> changes;
    // scoped_environment can be neither copied nor moved, hence the pointers. If one of them
    // throws, unwinding restores those already made.
    for (const auto& [name, value] : environment) changes.push_back(std::make_unique<scoped_environment>(name, value));

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullptr;
    startup.hStdOutput = write_end.get();
    startup.hStdError = write_end.get();
    PROCESS_INFORMATION info{};
    std::wstring mutable_line = command_line;
    // The null environment argument hands down this process's variables as they are now, which is
    // why the changes must still be in place. Handle inheritance has to be on for the standard
    // handles to reach the child.
    const BOOL created = ::CreateProcessW(nullptr, mutable_line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                                          nullptr, working_directory.empty() ? nullptr : working_directory.c_str(),
                                          &startup, &info);
    const DWORD create_error = ::GetLastError();
    changes.clear();
    if (!created) throw std::runtime_error("CreateProcessW failed: " + std::to_string(create_error));
    orvik::win::unique_handle process(info.hProcess);
    orvik::win::unique_handle thread(info.hThread);
    write_end.reset();

    process_result result;
    char chunk[4096];
    DWORD got = 0;
    while (::ReadFile(read_end.get(), chunk, sizeof chunk, &got, nullptr) && got > 0) result.output.append(chunk, got);
    ::WaitForSingleObject(process.get(), INFINITE);
    ::GetExitCodeProcess(process.get(), &result.exit_code);
    return result;
}

// Turns free text into one capitalized word: "no eula, v2" becomes NoEulaV2. Characters other than
// letters and digits are dropped and make the next kept one upper case, so "a b" and "a-b" both
// give AB, and text without letters or digits gives an empty name.
std::string case_name(const std::string& text) {
    std::string name;
    bool word_start = true;
    for (const char c : text) {
        // The character functions are undefined for negative values, which a signed char holds for
        // bytes above 127.
        const unsigned char u = static_cast<unsigned char>(c);
        if (!std::isalnum(u)) {
            word_start = true;
            continue;
        }
        name += word_start ? static_cast<char>(std::toupper(u)) : c;
        word_start = false;
    }
    return name;
}

std::wstring program_folder() {
    wchar_t buffer[32768];
    const DWORD length = ::GetModuleFileNameW(nullptr, buffer, 32768);
    std::wstring path(buffer, length);
    return path.substr(0, path.find_last_of(L"\\/"));
}

scratch_folder::scratch_folder() {
    wchar_t temp[MAX_PATH + 1];
    ::GetTempPathW(MAX_PATH + 1, temp);
    path_ = std::wstring(temp) + L"zvzph-test-" + unique_suffix();
    if (!::CreateDirectoryW(path_.c_str(), nullptr)) throw std::runtime_error("cannot create a scratch folder");
}

scratch_folder::~scratch_folder() { delete_tree(path_); }

// Deletes children before the folder itself and reports no failure. The read-only attribute is
// cleared first because DeleteFileW refuses such files, and the search handle is closed before
// RemoveDirectoryW, as an open one can hold the folder.
void delete_tree(const std::wstring& path) {
    WIN32_FIND_DATAW data;
    HANDLE find = ::FindFirstFileW((path + L"\\*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = data.cFileName;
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

// True for folders as well as files.
bool file_exists(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Stops at the first failed or empty read and answers what it has by then; a file that can't be
// opened gives an empty string.
std::string read_file_bytes(const std::wstring& path) {
    orvik::win::unique_hfile file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                                 nullptr, OPEN_EXISTING, 0, nullptr));
    if (!file) return {};
    std::string bytes;
    char chunk[65536];
    DWORD got = 0;
    while (::ReadFile(file.get(), chunk, sizeof chunk, &got, nullptr) && got > 0) bytes.append(chunk, got);
    return bytes;
}

// Replaces existing content, and empty input leaves an empty file without a write call.
void write_file_bytes(const std::wstring& path, const std::string& bytes) {
    orvik::win::unique_hfile file(
        ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) throw std::runtime_error("cannot write a test file");
    DWORD written = 0;
    if (!bytes.empty() && !::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr))
        throw std::runtime_error("cannot write a test file");
}

namespace {

template <typename T>
T read_at(const std::string& image, std::size_t offset) {
    if (offset > image.size() || image.size() - offset < sizeof(T)) throw std::runtime_error("truncated image");
    T value;
    std::memcpy(&value, image.data() + offset, sizeof(T));
    return value;
}

// A PE32+ image file in memory, with what the readers need of its headers.
struct pe_image {
    std::string bytes;
    std::size_t sections = 0;  // file offset of the section table
    WORD section_count = 0;
    IMAGE_OPTIONAL_HEADER64 optional{};

    // File offset of a relative virtual address, through the section table.
    std::size_t file_offset(DWORD rva) const {
        for (WORD i = 0; i < section_count; ++i) {
            const auto section = read_at<IMAGE_SECTION_HEADER>(bytes, sections + i * sizeof(IMAGE_SECTION_HEADER));
            const DWORD size = section.Misc.VirtualSize > section.SizeOfRawData ? section.Misc.VirtualSize
                                                                                : section.SizeOfRawData;
            // The lower bound is tested first so that the unsigned difference can't wrap; for a
            // section at 0x1000 of size 0x300, 0x12FF is inside and 0x1300 is not.
            if (rva >= section.VirtualAddress && rva - section.VirtualAddress < size)
                return section.PointerToRawData + (rva - section.VirtualAddress);
        }
        throw std::runtime_error("address outside every section");
    }

    // The data directory `index`; all zero when the image has none.
    IMAGE_DATA_DIRECTORY directory(unsigned index) const {
        // An image may declare fewer directories than the array holds, and entries beyond the
        // count aren't valid.
        if (optional.NumberOfRvaAndSizes <= index) return {};
        return optional.DataDirectory[index];
    }

    // The zero-terminated name at a relative virtual address.
    std::string name_at(DWORD rva) const {
        const std::size_t offset = file_offset(rva);
        const std::size_t end = bytes.find('\0', offset);
        if (end == std::string::npos) throw std::runtime_error("unterminated name");
        return bytes.substr(offset, end - offset);
    }
};

pe_image load_pe_image(const std::wstring& path) {
    pe_image image;
    image.bytes = read_file_bytes(path);
    const auto dos = read_at<IMAGE_DOS_HEADER>(image.bytes, 0);
    if (dos.e_magic != IMAGE_DOS_SIGNATURE) throw std::runtime_error("no MZ header");
    const auto nt = read_at<IMAGE_NT_HEADERS64>(image.bytes, static_cast<std::size_t>(dos.e_lfanew));
    if (nt.Signature != IMAGE_NT_SIGNATURE || nt.OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC)
        throw std::runtime_error("not a PE32+ image");
    image.sections = static_cast<std::size_t>(dos.e_lfanew) + offsetof(IMAGE_NT_HEADERS64, OptionalHeader) +
                     nt.FileHeader.SizeOfOptionalHeader;
    image.section_count = nt.FileHeader.NumberOfSections;
    image.optional = nt.OptionalHeader;
    return image;
}

} // namespace

// A missing directory leaves present false, which differs from a present one with no names.
// function_count can exceed name_count, since functions may be exported by ordinal alone.
pe_export_table read_pe_exports(const std::wstring& path) {
    const pe_image image = load_pe_image(path);
    pe_export_table table;
    const IMAGE_DATA_DIRECTORY directory = image.directory(IMAGE_DIRECTORY_ENTRY_EXPORT);
    if (directory.VirtualAddress == 0 || directory.Size == 0) return table;

    const auto exports = read_at<IMAGE_EXPORT_DIRECTORY>(image.bytes, image.file_offset(directory.VirtualAddress));
    table.present = true;
    table.function_count = exports.NumberOfFunctions;
    table.name_count = exports.NumberOfNames;
    if (exports.NumberOfNames > 0) {
        // The array is translated once and then walked by file offset; each entry is itself an
        // address that name_at translates.
        const std::size_t names = image.file_offset(exports.AddressOfNames);
        for (DWORD i = 0; i < exports.NumberOfNames; ++i)
            table.names.push_back(image.name_at(read_at<DWORD>(image.bytes, names + i * sizeof(DWORD))));
    }
    return table;
}

// The set sorts the entries and drops repeats, so a function listed twice under one DLL spelling
// appears once.
std::set<std::string> read_pe_imports(const std::wstring& path) {
    const pe_image image = load_pe_image(path);
    std::set<std::string> imports;
    const IMAGE_DATA_DIRECTORY directory = image.directory(IMAGE_DIRECTORY_ENTRY_IMPORT);
    if (directory.VirtualAddress == 0 || directory.Size == 0) return imports;

    // One descriptor per DLL, up to an all-zero one; each lists its functions
    // in a thunk array that ends with a zero entry.
    for (std::size_t descriptor_at = image.file_offset(directory.VirtualAddress);;
         descriptor_at += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
        const auto descriptor = read_at<IMAGE_IMPORT_DESCRIPTOR>(image.bytes, descriptor_at);
        if (descriptor.Name == 0 && descriptor.FirstThunk == 0) break;
        const std::string dll = image.name_at(descriptor.Name);
        const DWORD thunks = descriptor.OriginalFirstThunk != 0 ? descriptor.OriginalFirstThunk : descriptor.FirstThunk;
        for (std::size_t thunk_at = image.file_offset(thunks);; thunk_at += sizeof(ULONGLONG)) {
            const auto thunk = read_at<ULONGLONG>(image.bytes, thunk_at);
            if (thunk == 0) break;
            if (IMAGE_SNAP_BY_ORDINAL64(thunk))
                imports.insert(dll + "!#" + std::to_string(IMAGE_ORDINAL64(thunk)));
            else  // IMAGE_IMPORT_BY_NAME: a 16-bit hint, then the name
                imports.insert(dll + "!" + image.name_at(static_cast<DWORD>(thunk) + sizeof(WORD)));
        }
    }
    return imports;
}

// Cuts at \n and drops one \r before it: a\r\n\nb gives a, an empty line and b. A final line end
// adds no extra line, and empty text gives none.
std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

} // namespace zvtest

// PE export reader and environment guard for the stand-in tests.
#include "standin_test_helpers.h"

#include "qelvo/entry_points.h"
#include "test_support.h"

#include <cstring>
#include <stdexcept>

namespace standin_test {

namespace {

template <typename T>
T read_at(const std::string& image, std::size_t offset) {
    if (offset > image.size() || image.size() - offset < sizeof(T)) throw std::runtime_error("truncated PE file");
    T value;
    std::memcpy(&value, image.data() + offset, sizeof(T));
    return value;
}

} // namespace

std::vector<std::string> export_names(const std::wstring& path) {
    const std::string image = zvtest::read_file_bytes(path);
    const auto dos = read_at<IMAGE_DOS_HEADER>(image, 0);
    if (dos.e_magic != IMAGE_DOS_SIGNATURE) throw std::runtime_error("no MZ header");
    const std::size_t nt_offset = static_cast<std::size_t>(dos.e_lfanew);
    const auto nt = read_at<IMAGE_NT_HEADERS64>(image, nt_offset);
    if (nt.Signature != IMAGE_NT_SIGNATURE || nt.OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC)
        throw std::runtime_error("not a PE32+ image");
    const IMAGE_DATA_DIRECTORY directory = nt.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    if (directory.VirtualAddress == 0 || directory.Size == 0) return {};

    const std::size_t sections = nt_offset + offsetof(IMAGE_NT_HEADERS64, OptionalHeader) +
                                 nt.FileHeader.SizeOfOptionalHeader;
    const auto file_offset = [&](DWORD rva) -> std::size_t {
        for (WORD i = 0; i < nt.FileHeader.NumberOfSections; ++i) {
            const auto section = read_at<IMAGE_SECTION_HEADER>(image, sections + i * sizeof(IMAGE_SECTION_HEADER));
            const DWORD size = section.Misc.VirtualSize > section.SizeOfRawData ? section.Misc.VirtualSize
                                                                                 : section.SizeOfRawData;
            if (rva >= section.VirtualAddress && rva - section.VirtualAddress < size)
                return section.PointerToRawData + (rva - section.VirtualAddress);
        }
        throw std::runtime_error("address outside every section");
    };

    const auto exports = read_at<IMAGE_EXPORT_DIRECTORY>(image, file_offset(directory.VirtualAddress));
    std::vector<std::string> names;
    const std::size_t table = exports.NumberOfNames != 0 ? file_offset(exports.AddressOfNames) : 0;
    for (DWORD i = 0; i < exports.NumberOfNames; ++i) {
        const std::size_t name = file_offset(read_at<DWORD>(image, table + i * sizeof(DWORD)));
        const std::size_t end = image.find('\0', name);
        if (end == std::string::npos) throw std::runtime_error("unterminated export name");
        names.push_back(image.substr(name, end - name));
    }
    return names;
}

std::vector<std::string> collector_entry_names() {
    return {
#define STANDIN_TEST_ENTRY_NAME(name, result, parameters) #name,
        QELVO_ENTRY_POINTS(STANDIN_TEST_ENTRY_NAME)
#undef STANDIN_TEST_ENTRY_NAME
    };
}

bool bind_collector(HMODULE module, collector_api& api) {
    bool complete = true;
#define STANDIN_TEST_RESOLVE(name, result, parameters)                                                    \
    api.name = reinterpret_cast<result(*) parameters>(reinterpret_cast<void*>(::GetProcAddress(module, #name))); \
    complete = complete && api.name != nullptr;
    QELVO_ENTRY_POINTS(STANDIN_TEST_RESOLVE)
#undef STANDIN_TEST_RESOLVE
    return complete;
}

scoped_environment::scoped_environment(std::wstring name, const std::optional<std::wstring>& value)
    : name_(std::move(name)) {
    wchar_t buffer[32768];
    ::SetLastError(ERROR_SUCCESS);
    const DWORD length = ::GetEnvironmentVariableW(name_.c_str(), buffer, 32768);
    if (length > 0 || ::GetLastError() != ERROR_ENVVAR_NOT_FOUND) previous_ = std::wstring(buffer, length);
    ::SetEnvironmentVariableW(name_.c_str(), value ? value->c_str() : nullptr);
}

scoped_environment::~scoped_environment() {
    ::SetEnvironmentVariableW(name_.c_str(), previous_ ? previous_->c_str() : nullptr);
}

} // namespace standin_test

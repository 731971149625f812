// Export names from a PE32+ file's bytes, every offset checked against the file.
#include "pe_exports.h"

#include "orvik/win/win_resource.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

namespace zvcheck {

namespace {

// A collector is a few hundred kilobytes; a file beyond this is no collector.
constexpr LONGLONG max_image_size = 256LL * 1024 * 1024;

// The image's bytes and the headers that locate its export table.
class image_file final {
public:
    explicit image_file(std::string bytes) noexcept : bytes_(std::move(bytes)) {}

    // The order of the two tests matters: once offset is known to be within the file, the
    // subtraction cannot wrap. In a 100-byte file a DWORD at offset 96 is read, while at 97 only 3
    // bytes remain and the result is empty.
    template <typename T>
    std::optional<T> read_at(std::size_t offset) const noexcept {
        if (offset > bytes_.size() || bytes_.size() - offset < sizeof(T)) return std::nullopt;
        T value;
        // Copied rather than read through a cast pointer, since an offset taken from the file may
        // not be aligned for T.
        std::memcpy(&value, bytes_.data() + offset, sizeof(T));
        return value;
    }

    // The file offset of a relative virtual address, through the section table.
    std::optional<std::size_t> file_offset(DWORD rva) const noexcept {
        for (WORD i = 0; i < section_count_; ++i) {
            const auto section = read_at<IMAGE_SECTION_HEADER>(sections_ + i * sizeof(IMAGE_SECTION_HEADER));
            if (!section) return std::nullopt;
            // Stored data is padded to the file alignment, so either size can be the larger; the
            // larger one bounds the section.
            const DWORD size = section->Misc.VirtualSize > section->SizeOfRawData ? section->Misc.VirtualSize
                                                                                  : section->SizeOfRawData;
            if (rva >= section->VirtualAddress && rva - section->VirtualAddress < size) {
                // With VirtualAddress 0x2000 and PointerToRawData 0x600, rva 0x2010 gives offset
                // 0x610.
                const std::size_t offset = static_cast<std::size_t>(section->PointerToRawData) +
                                           (rva - section->VirtualAddress);
                // A virtual size may reach past the stored bytes, so the result is checked again;
                // name_at relies on it to start its search inside the file.
                if (offset >= bytes_.size()) return std::nullopt;
                return offset;
            }
        }
        return std::nullopt;
    }

    // The NUL-terminated name at a relative virtual address.
    std::optional<std::string> name_at(DWORD rva) const {
        const std::optional<std::size_t> offset = file_offset(rva);
        if (!offset) return std::nullopt;
        const std::size_t end = bytes_.find('\0', *offset);
        // A name that runs to the end of the file without a NUL is refused, not cut.
        if (end == std::string::npos) return std::nullopt;
        return bytes_.substr(*offset, end - *offset);
    }

    // Must run before read_names: it sets the section table that file_offset walks and the export
    // directory. Until then both are zero, and read_names would report success with no names.
    pe_status read_headers() noexcept {
        const auto dos = read_at<IMAGE_DOS_HEADER>(0);
        // e_lfanew is signed; a negative value would become a huge offset in the cast below.
        if (!dos || dos->e_magic != IMAGE_DOS_SIGNATURE || dos->e_lfanew < 0) return pe_status::not_an_image;
        const auto nt_at = static_cast<std::size_t>(dos->e_lfanew);
        const auto file = read_at<IMAGE_FILE_HEADER>(nt_at + sizeof(DWORD));
        const auto signature = read_at<DWORD>(nt_at);
        if (!file || !signature || *signature != IMAGE_NT_SIGNATURE) return pe_status::not_an_image;
        const auto optional = read_at<IMAGE_OPTIONAL_HEADER64>(nt_at + offsetof(IMAGE_NT_HEADERS64, OptionalHeader));
        // A 32-bit image stops here as not_an_image, so not_x64 is left for PE32+ images of other
        // machines.
        if (!optional || optional->Magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC) return pe_status::not_an_image;
        if (file->Machine != IMAGE_FILE_MACHINE_AMD64) return pe_status::not_x64;
        if ((file->Characteristics & IMAGE_FILE_DLL) == 0) return pe_status::not_a_dll;
        // The section table follows the optional header at its recorded size, not at the size of
        // the structure. With nt_at 0x80 and a recorded size of 0xF0 it starts at 0x80 + 0x18 +
        // 0xF0 = 0x188.
        sections_ = nt_at + offsetof(IMAGE_NT_HEADERS64, OptionalHeader) + file->SizeOfOptionalHeader;
        section_count_ = file->NumberOfSections;
        if (optional->NumberOfRvaAndSizes > IMAGE_DIRECTORY_ENTRY_EXPORT)
            exports_ = optional->DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
        return pe_status::ok;
    }

    // The names of the export table; false when the table points outside the file.
    bool read_names(std::vector<std::string>& names) const {
        // A DLL without an export table is valid and simply has no names.
        if (exports_.VirtualAddress == 0 || exports_.Size == 0) return true;
        const std::optional<std::size_t> directory_at = file_offset(exports_.VirtualAddress);
        if (!directory_at) return false;
        const auto directory = read_at<IMAGE_EXPORT_DIRECTORY>(*directory_at);
        if (!directory) return false;
        if (directory->NumberOfNames == 0) return true;
        const std::optional<std::size_t> names_at = file_offset(directory->AddressOfNames);
        if (!names_at) return false;
        // The count comes from the file, so nothing is reserved for it; an inflated count ends at
        // the first entry outside the file.
        for (DWORD i = 0; i < directory->NumberOfNames; ++i) {
            const auto name_rva = read_at<DWORD>(*names_at + static_cast<std::size_t>(i) * sizeof(DWORD));
            if (!name_rva) return false;
            std::optional<std::string> name = name_at(*name_rva);
            if (!name) return false;
            names.push_back(std::move(*name));
        }
        return true;
    }

private:
    std::string bytes_;
    std::size_t sections_ = 0;
    WORD section_count_ = 0;
    IMAGE_DATA_DIRECTORY exports_{};
};

} // namespace

pe_exports read_pe_exports(const std::wstring& path) {
    pe_exports result;
    const orvik::win::unique_hfile file(::CreateFileW(path.c_str(), GENERIC_READ,
                                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    // The status keeps its default, cannot_open, on this and the next two failures; only the error
    // code is added.
    if (!file) {
        result.error = ::GetLastError();
        return result;
    }
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(file.get(), &size)) {
        result.error = ::GetLastError();
        return result;
    }
    // Tested before the allocation, and it also keeps the size within the DWORD that ReadFile
    // takes.
    if (size.QuadPart > max_image_size) {
        result.status = pe_status::too_large;
        return result;
    }
    std::string bytes(static_cast<std::size_t>(size.QuadPart), '\0');
    DWORD got = 0;
    if (!bytes.empty() && !::ReadFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr)) {
        result.error = ::GetLastError();
        return result;
    }
    // Keeps only the bytes that arrived, so the bounds checks measure real data. An empty file
    // ends up as not_an_image.
    bytes.resize(got);

    image_file image(std::move(bytes));
    result.status = image.read_headers();
    // Names gathered before a bad entry stay in the result, so callers must look at the status
    // first.
    if (result.status == pe_status::ok && !image.read_names(result.names)) result.status = pe_status::not_an_image;
    return result;
}

} // namespace zvcheck

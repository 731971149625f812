// The export and import tables of PE32+ image files.
#include "test_pe.h"

#include "test_files.h"

#include <cstddef>
#include <cstring>
#include <stdexcept>

namespace zvtest {

namespace {

// Parses a stored PE32+ image without loading it and answers its exports and imports. Both readers
// start from load_pe_image, which reads the whole file, checks the headers and records where the
// section table lies; pe_image then turns relative virtual addresses into offsets in those bytes.
// Structures are copied out through read_at, whose bounds check turns a read past the end into an
// exception. A file that can't be opened arrives as empty bytes and so ends in the same truncated
// image error.
template <typename T>
T read_at(const std::string& image, std::size_t offset) {
    // The first test keeps the subtraction from wrapping. In a 100-byte image, a DWORD at offset
    // 98 has 2 bytes left of the 4 it needs and throws.
    if (offset > image.size() || image.size() - offset < sizeof(T)) throw std::runtime_error("truncated image");
    T value;
    std::memcpy(&value, image.data() + offset, sizeof(T));
    return value;
}

// A PE32+ image file in memory, with what the readers need of its headers.
struct pe_image {
    std::string bytes;
    std::size_t sections = 0; // file offset of the section table
    WORD section_count = 0;
    IMAGE_OPTIONAL_HEADER64 optional{};

    // File offset of a relative virtual address, through the section table.
    std::size_t file_offset(DWORD rva) const {
        for (WORD i = 0; i < section_count; ++i) {
            const auto section = read_at<IMAGE_SECTION_HEADER>(bytes, sections + i * sizeof(IMAGE_SECTION_HEADER));
            // The larger of the two sizes bounds the section, as either may exceed the other. With
            // VirtualAddress 0x2000 and PointerToRawData 0x600, address 0x2010 gives offset 0x610.
            const DWORD size = section.Misc.VirtualSize > section.SizeOfRawData ? section.Misc.VirtualSize
                                                                                : section.SizeOfRawData;
            if (rva >= section.VirtualAddress && rva - section.VirtualAddress < size)
                return section.PointerToRawData + (rva - section.VirtualAddress);
        }
        throw std::runtime_error("address outside every section");
    }

    // The data directory `index`; all zero when the image has none.
    IMAGE_DATA_DIRECTORY directory(unsigned index) const {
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
    // A negative e_lfanew becomes a huge offset here, which read_at rejects.
    const auto nt = read_at<IMAGE_NT_HEADERS64>(image.bytes, static_cast<std::size_t>(dos.e_lfanew));
    if (nt.Signature != IMAGE_NT_SIGNATURE || nt.OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC)
        throw std::runtime_error("not a PE32+ image");
    // The section table follows the optional header, whose stored size is used rather than the
    // structure's. With e_lfanew 0x80 and a size of 240 the offset is 128 + 24 + 240 = 392.
    image.sections = static_cast<std::size_t>(dos.e_lfanew) + offsetof(IMAGE_NT_HEADERS64, OptionalHeader) +
                     nt.FileHeader.SizeOfOptionalHeader;
    image.section_count = nt.FileHeader.NumberOfSections;
    image.optional = nt.OptionalHeader;
    return image;
}

} // namespace

pe_export_table read_pe_exports(const std::wstring& path) {
    const pe_image image = load_pe_image(path);
    pe_export_table table;
    const IMAGE_DATA_DIRECTORY directory = image.directory(IMAGE_DIRECTORY_ENTRY_EXPORT);
    if (directory.VirtualAddress == 0 || directory.Size == 0) return table;

    const auto exports = read_at<IMAGE_EXPORT_DIRECTORY>(image.bytes, image.file_offset(directory.VirtualAddress));
    table.present = true;
    table.function_count = exports.NumberOfFunctions;
    table.name_count = exports.NumberOfNames;
    // Without names AddressOfNames may be zero, an address file_offset could refuse by throwing.
    if (exports.NumberOfNames > 0) {
        const std::size_t names = image.file_offset(exports.AddressOfNames);
        for (DWORD i = 0; i < exports.NumberOfNames; ++i)
            table.names.push_back(image.name_at(read_at<DWORD>(image.bytes, names + i * sizeof(DWORD))));
    }
    return table;
}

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
        // OriginalFirstThunk still names the functions when the file's FirstThunk array holds
        // bound addresses; FirstThunk is the fallback for images without it.
        const DWORD thunks = descriptor.OriginalFirstThunk != 0 ? descriptor.OriginalFirstThunk : descriptor.FirstThunk;
        for (std::size_t thunk_at = image.file_offset(thunks);; thunk_at += sizeof(ULONGLONG)) {
            // The top bit marks an import by ordinal, kept in the low 16 bits: 0x8000000000000011
            // from a.dll becomes a.dll!#17. Otherwise the entry is the address of a hint and name.
            const auto thunk = read_at<ULONGLONG>(image.bytes, thunk_at);
            if (thunk == 0) break;
            if (IMAGE_SNAP_BY_ORDINAL64(thunk))
                imports.insert(dll + "!#" + std::to_string(IMAGE_ORDINAL64(thunk)));
            else // IMAGE_IMPORT_BY_NAME: a 16-bit hint, then the name
                imports.insert(dll + "!" + image.name_at(static_cast<DWORD>(thunk) + sizeof(WORD)));
        }
    }
    return imports;
}

} // namespace zvtest

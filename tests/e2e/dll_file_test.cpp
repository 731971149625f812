// The built zvzph.dll as a file: it exports nothing, and its version
// resource carries the module's version.
#include "test_support.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The export directory of a PE32+ image as the file stores it.
struct export_table {
    bool present = false;  // the image has an export directory
    DWORD function_count = 0;
    DWORD name_count = 0;
    std::vector<std::string> names;
};

template <typename T>
T read_at(const std::string& image, std::size_t offset) {
    if (offset > image.size() || image.size() - offset < sizeof(T)) throw std::runtime_error("truncated image");
    T value;
    std::memcpy(&value, image.data() + offset, sizeof(T));
    return value;
}

// File offset of a relative virtual address, through the section table.
std::size_t file_offset(const std::string& image, std::size_t sections, WORD section_count, DWORD rva) {
    for (WORD i = 0; i < section_count; ++i) {
        const auto section = read_at<IMAGE_SECTION_HEADER>(image, sections + i * sizeof(IMAGE_SECTION_HEADER));
        const DWORD size = section.Misc.VirtualSize > section.SizeOfRawData ? section.Misc.VirtualSize
                                                                            : section.SizeOfRawData;
        if (rva >= section.VirtualAddress && rva - section.VirtualAddress < size)
            return section.PointerToRawData + (rva - section.VirtualAddress);
    }
    throw std::runtime_error("address outside every section");
}

std::string read_name(const std::string& image, std::size_t offset) {
    const std::size_t end = image.find('\0', offset);
    if (end == std::string::npos) throw std::runtime_error("unterminated name");
    return image.substr(offset, end - offset);
}

export_table read_exports(const std::wstring& path) {
    const std::string image = zvtest::read_file_bytes(path);
    const auto dos = read_at<IMAGE_DOS_HEADER>(image, 0);
    if (dos.e_magic != IMAGE_DOS_SIGNATURE) throw std::runtime_error("no MZ header");
    const auto nt = read_at<IMAGE_NT_HEADERS64>(image, static_cast<std::size_t>(dos.e_lfanew));
    if (nt.Signature != IMAGE_NT_SIGNATURE || nt.OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC)
        throw std::runtime_error("not a PE32+ image");
    const std::size_t sections = static_cast<std::size_t>(dos.e_lfanew) + offsetof(IMAGE_NT_HEADERS64, OptionalHeader) +
                                 nt.FileHeader.SizeOfOptionalHeader;

    export_table table;
    if (nt.OptionalHeader.NumberOfRvaAndSizes <= IMAGE_DIRECTORY_ENTRY_EXPORT) return table;
    const IMAGE_DATA_DIRECTORY directory = nt.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    if (directory.VirtualAddress == 0 || directory.Size == 0) return table;

    const WORD count = nt.FileHeader.NumberOfSections;
    const auto exports = read_at<IMAGE_EXPORT_DIRECTORY>(image, file_offset(image, sections, count, directory.VirtualAddress));
    table.present = true;
    table.function_count = exports.NumberOfFunctions;
    table.name_count = exports.NumberOfNames;
    if (exports.NumberOfNames > 0) {
        const std::size_t names = file_offset(image, sections, count, exports.AddressOfNames);
        for (DWORD i = 0; i < exports.NumberOfNames; ++i)
            table.names.push_back(
                read_name(image, file_offset(image, sections, count, read_at<DWORD>(image, names + i * sizeof(DWORD)))));
    }
    return table;
}

TEST(DllFile, ModuleExportsNothing) {
    const export_table table = read_exports(zvtest::program_folder() + L"\\zvzph.dll");
    EXPECT_EQ(table.function_count, 0U);
    EXPECT_EQ(table.name_count, 0U);
    EXPECT_TRUE(table.names.empty()) << table.names.front();
}

TEST(DllFile, ExportReaderFindsTheHostsCradle) {
    // The same reader sees what an image does export.
    const export_table table = read_exports(zvtest::program_folder() + L"\\zvhost.exe");
    EXPECT_TRUE(table.present);
    EXPECT_EQ(table.function_count, 1U);
    EXPECT_EQ(table.names, std::vector<std::string>{"zvcradle"});
}

TEST(DllFile, VersionResourceSays2_0_0_20) {
    const std::wstring path = zvtest::program_folder() + L"\\zvzph.dll";
    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), &ignored);
    ASSERT_GT(size, 0U) << "no version resource, error " << ::GetLastError();
    std::vector<unsigned char> data(size);
    ASSERT_TRUE(::GetFileVersionInfoW(path.c_str(), 0, size, data.data()));
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    ASSERT_TRUE(::VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&info), &length));
    ASSERT_NE(info, nullptr);
    ASSERT_GE(length, sizeof(VS_FIXEDFILEINFO));
    EXPECT_EQ(info->dwSignature, 0xFEEF04BDU);
    EXPECT_EQ(HIWORD(info->dwFileVersionMS), 2U);
    EXPECT_EQ(LOWORD(info->dwFileVersionMS), 0U);
    EXPECT_EQ(HIWORD(info->dwFileVersionLS), 0U);
    EXPECT_EQ(LOWORD(info->dwFileVersionLS), 20U);
    EXPECT_EQ(info->dwFileType, static_cast<DWORD>(VFT_DLL));
}

} // namespace

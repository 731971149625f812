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


TEST(DllFile, ModuleExportsNothing) {
    const zvtest::pe_export_table table = zvtest::read_pe_exports(zvtest::program_folder() + L"\\zvzph.dll");
    EXPECT_EQ(table.function_count, 0U);
    EXPECT_EQ(table.name_count, 0U);
    EXPECT_TRUE(table.names.empty()) << table.names.front();
}

TEST(DllFile, ExportReaderFindsTheHostsCradle) {
    // The same reader sees what an image does export.
    const zvtest::pe_export_table table = zvtest::read_pe_exports(zvtest::program_folder() + L"\\zvhost.exe");
    EXPECT_TRUE(table.present);
    EXPECT_EQ(table.function_count, 1U);
    EXPECT_EQ(table.names, std::vector<std::string>{"zvcradle"});
}

TEST(DllFile, VersionResourceCarriesTheBuildVersion) {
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
    EXPECT_EQ(HIWORD(info->dwFileVersionMS), static_cast<unsigned>(ZVZPH_VERSION_MAJOR));
    EXPECT_EQ(LOWORD(info->dwFileVersionMS), static_cast<unsigned>(ZVZPH_VERSION_MINOR));
    EXPECT_EQ(HIWORD(info->dwFileVersionLS), static_cast<unsigned>(ZVZPH_VERSION_PATCH));
    EXPECT_EQ(LOWORD(info->dwFileVersionLS), static_cast<unsigned>(ZVZPH_VERSION_BUILD));
    EXPECT_EQ(info->dwFileType, static_cast<DWORD>(VFT_DLL));
}

} // namespace

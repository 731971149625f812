// Checks the file version in a DLL's version resource.
//   file_version <file> <expected a.b.c.d>
// Exit code 0 when they are equal; 1 otherwise, with both printed.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) {
        std::fputs("usage: file_version <file> <a.b.c.d>\n", stderr);
        return 2;
    }
    DWORD handle = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(argv[1], &handle);
    std::vector<unsigned char> data(size != 0 ? size : 1);
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    if (size == 0 || !::GetFileVersionInfoW(argv[1], 0, size, data.data()) ||
        !::VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&info), &length) || info == nullptr) {
        std::fprintf(stderr, "no version resource (error %lu)\n", ::GetLastError());
        return 1;
    }
    // Each 32-bit half holds two parts, the high word first: 0x00010002 and 0x00030004 give
    // 1.2.3.4.
    const std::wstring found = std::to_wstring(HIWORD(info->dwFileVersionMS)) + L"." +
                               std::to_wstring(LOWORD(info->dwFileVersionMS)) + L"." +
                               std::to_wstring(HIWORD(info->dwFileVersionLS)) + L"." +
                               std::to_wstring(LOWORD(info->dwFileVersionLS));
    if (found != argv[2]) {
        std::fprintf(stderr, "file version %ls, expected %ls\n", found.c_str(), argv[2]);
        return 1;
    }
    return 0;
}

// A second Windows process that tries one change on a name, for the tests of
// what the module's checked handles hold. Its exit code is 0 when the change
// was made and the Windows error otherwise.
//   share_probe rename <from> <to>      MoveFileExW(from, to, 0)
//   share_probe replace <source> <to>   MoveFileExW(source, to, MOVEFILE_REPLACE_EXISTING)
//   share_probe delete <file>           DeleteFileW
//   share_probe rmdir <folder>          RemoveDirectoryW
#include <windows.h>

#include <cwchar>

namespace {

DWORD outcome(BOOL done) noexcept { return done ? ERROR_SUCCESS : ::GetLastError(); }

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc == 4 && std::wcscmp(argv[1], L"rename") == 0)
        return static_cast<int>(outcome(::MoveFileExW(argv[2], argv[3], 0)));
    if (argc == 4 && std::wcscmp(argv[1], L"replace") == 0)
        return static_cast<int>(outcome(::MoveFileExW(argv[2], argv[3], MOVEFILE_REPLACE_EXISTING)));
    if (argc == 3 && std::wcscmp(argv[1], L"delete") == 0) return static_cast<int>(outcome(::DeleteFileW(argv[2])));
    if (argc == 3 && std::wcscmp(argv[1], L"rmdir") == 0) return static_cast<int>(outcome(::RemoveDirectoryW(argv[2])));
    return -1;
}

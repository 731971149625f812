// report_swapper.exe: swaps a report back and forth from a second Windows
// process, as another local account would, until a stop file appears: the
// report's name becomes a link to a secret file (a hard link, or a symbolic
// link), then a fresh copy of the real report again, each by a replacing
// rename. Swaps refused because the reader holds the file are tried again.
//
//   report_swapper.exe hard|symbolic <report> <secret> <real> <started> <stop>
//
// Exits 0 after the stop file appeared, printing "swaps <count>"; 2 when no
// link of the kind could ever be made (none appeared in 100 tries, whatever
// the call answered); 160 for a bad command line.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

bool exists(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 7) return ERROR_BAD_ARGUMENTS;
    const bool hard = std::wcscmp(argv[1], L"hard") == 0;
    if (!hard && std::wcscmp(argv[1], L"symbolic") != 0) return ERROR_BAD_ARGUMENTS;
    const std::wstring report = argv[2];
    const std::wstring secret = argv[3];
    const std::wstring real = argv[4];
    const std::wstring started = argv[5];
    const std::wstring stop = argv[6];
    const std::wstring link = report + L".link";
    const std::wstring copy = report + L".copy";

    unsigned long swaps = 0;
    unsigned long links_made = 0;
    bool signalled = false;
    for (unsigned long round = 0; !exists(stop); ++round) {
        ::DeleteFileW(link.c_str());
        // A link counts as made only when its name is then there: Wine's
        // CreateSymbolicLinkW answers success and makes nothing.
        const bool made = (hard ? ::CreateHardLinkW(link.c_str(), secret.c_str(), nullptr) != FALSE
                                : ::CreateSymbolicLinkW(link.c_str(), secret.c_str(), 0) != FALSE) &&
                          exists(link);
        if (made) {
            ++links_made;
            if (::MoveFileExW(link.c_str(), report.c_str(), MOVEFILE_REPLACE_EXISTING)) ++swaps;
        } else if (links_made == 0 && round >= 100) {
            std::printf("no %s link could be made (last error %lu)\n", hard ? "hard" : "symbolic", ::GetLastError());
            return 2;
        }
        if (::CopyFileW(real.c_str(), copy.c_str(), FALSE) &&
            ::MoveFileExW(copy.c_str(), report.c_str(), MOVEFILE_REPLACE_EXISTING))
            ++swaps;
        if (!signalled && links_made > 0 && swaps >= 2) {
            const HANDLE file = ::CreateFileW(started.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
            if (file != INVALID_HANDLE_VALUE) ::CloseHandle(file);
            signalled = true;
        }
    }
    ::DeleteFileW(link.c_str());
    ::DeleteFileW(copy.c_str());
    std::printf("swaps %lu\n", swaps);
    return 0;
}

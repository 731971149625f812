// debug_capture: starts a program as its debugger and writes every debug
// output string the program sends to standard output, as UTF-8 bytes exactly
// as sent (line ends included), one after the other.
//
//   debug_capture.exe <program> [<arguments>...]
//
// Everything after debug_capture's own name is the program's command line,
// passed on unchanged (quote arguments with blanks). The program shares
// debug_capture's standard handles. Exit code: the program's; when the program
// cannot be started, the Windows error (87 for a missing program), with a
// message on standard error.
#include "common/text_utils.h"
#include "orvik/win/win_resource.h"

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// The command line after its first argument (the program's own name).
std::wstring command_tail(const wchar_t* line) {
    const wchar_t* c = line;
    if (*c == L'"') {
        ++c;
        while (*c != L'\0' && *c != L'"') ++c;
        if (*c == L'"') ++c;
    } else {
        while (*c != L'\0' && *c != L' ' && *c != L'\t') ++c;
    }
    while (*c == L' ' || *c == L'\t') ++c;
    return c;
}

void write_bytes(const std::string& bytes) {
    if (bytes.empty()) return;
    const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD written = 0;
    ::WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

// The string of one OUTPUT_DEBUG_STRING_EVENT, up to its terminator.
std::wstring read_debug_string(HANDLE process, const OUTPUT_DEBUG_STRING_INFO& info) {
    const std::size_t count = info.nDebugStringLength; // counts the terminator
    if (count == 0) return {};
    if (info.fUnicode) {
        std::vector<wchar_t> text(count + 1, L'\0');
        SIZE_T got = 0;
        if (!::ReadProcessMemory(process, info.lpDebugStringData, text.data(), count * sizeof(wchar_t), &got))
            return {};
        return std::wstring(text.data());
    }
    std::vector<char> text(count + 1, '\0');
    SIZE_T got = 0;
    if (!::ReadProcessMemory(process, info.lpDebugStringData, text.data(), count, &got)) return {};
    const std::string narrow(text.data());
    if (narrow.empty()) return {};
    const int size = ::MultiByteToWideChar(CP_ACP, 0, narrow.data(), static_cast<int>(narrow.size()), nullptr, 0);
    if (size <= 0) return {};
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_ACP, 0, narrow.data(), static_cast<int>(narrow.size()), wide.data(), size);
    return wide;
}

} // namespace

int wmain() {
    std::wstring line = command_tail(::GetCommandLineW());
    if (line.empty()) {
        std::fputs("usage: debug_capture.exe <program> [<arguments>...]\n", stderr);
        return ERROR_INVALID_PARAMETER;
    }

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION started{};
    if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, DEBUG_ONLY_THIS_PROCESS, nullptr, nullptr,
                          &startup, &started)) {
        const DWORD error = orvik::win::last_error_or(ERROR_GEN_FAILURE);
        std::fprintf(stderr, "debug_capture: cannot start the program (error %lu)\n", error);
        return static_cast<int>(error);
    }
    const orvik::win::unique_handle process(started.hProcess);
    const orvik::win::unique_handle thread(started.hThread);

    bool first_breakpoint_seen = false;
    DWORD exit_code = 0;
    for (;;) {
        DEBUG_EVENT event{};
        if (!::WaitForDebugEvent(&event, INFINITE)) {
            const DWORD error = orvik::win::last_error_or(ERROR_GEN_FAILURE);
            std::fprintf(stderr, "debug_capture: WaitForDebugEvent failed (error %lu)\n", error);
            return static_cast<int>(error);
        }
        DWORD continue_status = DBG_CONTINUE;
        bool done = false;
        switch (event.dwDebugEventCode) {
        case CREATE_PROCESS_DEBUG_EVENT: orvik::win::unique_handle(event.u.CreateProcessInfo.hFile).reset(); break;
        case LOAD_DLL_DEBUG_EVENT: orvik::win::unique_handle(event.u.LoadDll.hFile).reset(); break;
        case OUTPUT_DEBUG_STRING_EVENT:
            write_bytes(orvik::utf16_to_utf8(read_debug_string(process.get(), event.u.DebugString)));
            break;
        case EXCEPTION_DEBUG_EVENT:
            if (!first_breakpoint_seen && event.u.Exception.ExceptionRecord.ExceptionCode == EXCEPTION_BREAKPOINT) {
                first_breakpoint_seen = true;
            } else {
                continue_status = DBG_EXCEPTION_NOT_HANDLED;
            }
            break;
        case EXIT_PROCESS_DEBUG_EVENT:
            exit_code = event.u.ExitProcess.dwExitCode;
            done = true;
            break;
        default: break;
        }
        ::ContinueDebugEvent(event.dwProcessId, event.dwThreadId, continue_status);
        if (done) break;
    }
    return static_cast<int>(exit_code);
}

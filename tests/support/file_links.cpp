// Links made by the Linux ln, started through Wine, which runs a Unix program
// named by a Windows path on its Z: drive.
#include "file_links.h"

#include "test_files.h"
#include "test_processes.h"

#include "common/text_utils.h"

#include <windows.h>

#include <stdexcept>
#include <string>

namespace zvtest {

namespace {

// Runs the commands by one Linux shell, from a script file in the temporary
// folder. Wine starts a Unix program without waiting for it and without its
// exit code, so the script leaves its status in a file of its own, written
// whole by a rename, and this waits for that file.
void run_shell(const std::string& commands) {
    wchar_t folder[MAX_PATH + 1] = {};
    if (::GetTempPathW(MAX_PATH + 1, folder) == 0) throw std::runtime_error("no temporary folder");
    static unsigned counter = 0;
    const std::wstring base = std::wstring(folder) + L"zvlinks-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                              std::to_wstring(counter++);
    const std::wstring script = base + L".sh";
    const std::wstring status = base + L".status";
    const std::string status_unix = shell_quoted(status);
    write_file_bytes(script, "( set -e\n" + commands + ")\necho $? > " + status_unix + ".part\nmv " + status_unix +
                                 ".part " + status_unix + "\n");
    run_process(L"Z:\\bin\\sh \"" + orvik::utf8_to_utf16(unix_path(script)) + L"\"");
    const ULONGLONG deadline = ::GetTickCount64() + 60000;
    while (!file_exists(status) && ::GetTickCount64() < deadline) ::Sleep(10);
    const std::string code = file_exists(status) ? read_file_bytes(status) : "timed out";
    ::DeleteFileW(script.c_str());
    ::DeleteFileW(status.c_str());
    if (code != "0\n") throw std::runtime_error("the Linux shell failed: " + code);
}

} // namespace

std::string unix_path(const std::wstring& path) {
    using translate_fn = char*(__cdecl*)(const wchar_t*);
    const auto translate = reinterpret_cast<translate_fn>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (translate == nullptr) throw std::runtime_error("not running under Wine");
    char* const text = translate(path.c_str());
    if (text == nullptr) throw std::runtime_error("no Linux path for " + orvik::utf16_to_utf8(path));
    std::string result(text);
    ::HeapFree(::GetProcessHeap(), 0, text);
    return result;
}

std::string shell_quoted(const std::wstring& path) {
    std::string quoted = "'";
    for (const char c : unix_path(path)) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

void make_symbolic_link(const std::wstring& link, const std::wstring& target) { make_symbolic_links({{link, target}}); }

void make_symbolic_links(const std::vector<std::pair<std::wstring, std::wstring>>& links) {
    std::string commands;
    for (const auto& [link, target] : links)
        commands += "ln -sT " + shell_quoted(target) + " " + shell_quoted(link) + "\n";
    run_shell(commands);
}

void make_hard_link(const std::wstring& link, const std::wstring& target) {
    run_shell("ln -T " + shell_quoted(target) + " " + shell_quoted(link) + "\n");
}

void make_linux_file(const std::wstring& folder, const std::string& relative, const std::string& text) {
    const std::string file = shell_quoted(folder) + "/'" + relative + "'";
    run_shell("mkdir -p \"$(dirname " + file + ")\"\nprintf '%s' '" + text + "' > " + file + "\n");
}

void move_on_linux(const std::wstring& from, const std::wstring& to) {
    run_shell("mv -T " + shell_quoted(from) + " " + shell_quoted(to) + "\n");
}

void remove_link(const std::wstring& link) { run_shell("rm -f " + shell_quoted(link) + "\n"); }

void make_sparse_file(const std::wstring& path, unsigned long long size) {
    run_shell("rm -f " + shell_quoted(path) + "\ntruncate -s " + std::to_string(size) + " " + shell_quoted(path) +
              "\n");
}

} // namespace zvtest

// Helpers of the endurance tests.
#include "endurance_support.h"

#include "process_memory.h"
#include "orvik/win/win_resource.h"
#include "test_registry.h"
#include "test_files.h"
#include "test_text.h"

#include <algorithm>
#include <cwchar>
#include <cwctype>
#include <stdexcept>

namespace endurance {

namespace {

// Tests whether a "NAME=value" entry sets the given name, ignoring case as Windows does for
// variable names. For "Path=C:\x", the name "PATH" matches, while "PAT" does not because the
// character after it is not '='. The size check comes first and keeps the index in range.
bool same_name(const std::wstring& entry, const std::wstring& name) {
    if (entry.size() <= name.size() || entry[name.size()] != L'=') return false;
    for (std::size_t i = 0; i < name.size(); ++i)
        if (std::towupper(entry[i]) != std::towupper(name[i])) return false;
    return true;
}

// This process's environment block with the given entries set.
std::wstring environment_block(const std::vector<std::pair<std::wstring, std::wstring>>& changes) {
    std::vector<std::wstring> entries;
    if (wchar_t* const strings = ::GetEnvironmentStringsW()) {
        // The block is a run of zero-terminated strings closed by an empty one, so each step skips
        // the text and its terminator. The entries are copied because the block is freed right
        // after.
        for (const wchar_t* entry = strings; *entry != L'\0'; entry += std::wcslen(entry) + 1)
            entries.emplace_back(entry);
        ::FreeEnvironmentStringsW(strings);
    }
    for (const auto& [name, value] : changes) {
        // A lambda may name a structured binding only from C++20: it gets a reference of its own.
        entries.erase(std::remove_if(entries.begin(), entries.end(),
                                     [&changed = name](const std::wstring& entry) {
                                         return same_name(entry, changed);
                                     }),
                      entries.end());
        // Added after the old entries of that name are erased, so a name occurs once and, if the
        // changes repeat it, the last value wins.
        entries.push_back(name + L"=" + value);
    }
    std::wstring block;
    // Each entry keeps its own terminator and one more closes the block: "A=1" and "B=2" give 4 +
    // 4 + 1 = 9 characters.
    for (const std::wstring& entry : entries) block += entry + L'\0';
    block += L'\0';
    return block;
}

} // namespace

// Signed, so that a fall between two readings subtracts to a negative number.
std::int64_t private_bytes() { return static_cast<std::int64_t>(zvstandin::committed_private_bytes()); }

std::wstring host_path() { return zvtest::program_folder() + L"\\zvhost.exe"; }

// Starts the child and returns without waiting for it. Its standard output and error share one
// file. A failure throws, and no process handle is held then.
background_process::background_process(const std::wstring& command_line, const std::wstring& output_file,
                                       const std::vector<std::pair<std::wstring, std::wstring>>& environment) {
    // The child can write to the file only if the handle is inheritable and CreateProcessW is told
    // to inherit handles; both are needed.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    orvik::win::unique_handle output(::CreateFileW(output_file.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                                   CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (output.get() == INVALID_HANDLE_VALUE)
        throw std::runtime_error("cannot create an output file: " + std::to_string(::GetLastError()));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = output.get();
    startup.hStdError = output.get();
    PROCESS_INFORMATION info{};
    // CreateProcessW may write to the command line it is given, so it gets a copy.
    std::wstring mutable_line = command_line;
    std::wstring block = environment_block(environment);
    if (!::CreateProcessW(nullptr, mutable_line.data(), nullptr, nullptr, TRUE,
                          CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT, block.data(), nullptr, &startup, &info))
        throw std::runtime_error("CreateProcessW failed: " + std::to_string(::GetLastError()));
    ::CloseHandle(info.hThread);
    process_ = info.hProcess;
}

background_process::~background_process() {
    if (process_ == nullptr) return;
    // A test that gave up early does not leave the child running.
    if (::WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) ::TerminateProcess(process_, ERROR_CANCELLED);
    ::CloseHandle(process_);
}

// Waits without a time limit, so a child that hangs also hangs the test. The handle stays open for
// the destructor.
DWORD background_process::wait() {
    ::WaitForSingleObject(process_, INFINITE);
    DWORD code = 0;
    ::GetExitCodeProcess(process_, &code);
    return code;
}

host_setup::host_setup() {
    zvtest::give_consent();
    ::CreateDirectoryW(scratch_.file(L"spool").c_str(), nullptr);
}

std::vector<std::pair<std::wstring, std::wstring>> host_setup::environment(
    std::vector<std::pair<std::wstring, std::wstring>> more) const {
    // The fixed entries go in front, so an entry of the same name from the caller comes later and
    // replaces them in environment_block.
    more.insert(more.begin(), {{L"ZVHOST_HKLM", hklm_.path()},
                               {L"ZV_CONFIG_FILE", config_path()},
                               {L"QELVO_SPOOL_DIR", scratch_.file(L"spool")}});
    return more;
}

// With the label "size", the line "zvhost: size 4096." gives 4096. Results keep the order of the
// output, and lines of any other form are skipped.
std::vector<std::int64_t> reported_numbers(const std::string& output, const std::string& label) {
    const std::string prefix = "zvhost: " + label + " ";
    std::vector<std::int64_t> numbers;
    for (const std::string& line : zvtest::split_lines(output)) {
        // The prefix is never empty, so an empty line fails the first test and back() is not
        // reached.
        if (line.compare(0, prefix.size(), prefix) != 0 || line.back() != '.') continue;
        // The prefix ends in a space and the line in a full stop, so the line is longer than the
        // prefix and the length cannot wrap below zero.
        const std::string digits = line.substr(prefix.size(), line.size() - prefix.size() - 1);
        if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) continue;
        numbers.push_back(std::stoll(digits));
    }
    return numbers;
}

} // namespace endurance

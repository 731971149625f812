// Child processes and the environment.
#include "test_processes.h"

#include "orvik/win/win_resource.h"

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace zvtest {

namespace {

// How often a process that Wine failed to start is started in all.
constexpr int start_attempts = 3;

} // namespace

// Runs a child process with a temporarily changed environment and collects its output. A
// scoped_environment saves the old value, or that there was none, and puts it back when destroyed;
// run_process holds one for each requested entry just long enough for CreateProcessW to copy the
// environment to the child. The child's output and errors share one pipe, read to its end before
// the exit code is fetched. The environment belongs to the whole process, so other threads see the
// changes meanwhile.
scoped_environment::scoped_environment(std::wstring name, const std::optional<std::wstring>& value)
    : name_(std::move(name)) {
    ::SetLastError(ERROR_SUCCESS);
    const DWORD needed = ::GetEnvironmentVariableW(name_.c_str(), nullptr, 0);
    if (needed > 0) {
        std::wstring text(needed, L'\0');
        const DWORD length = ::GetEnvironmentVariableW(name_.c_str(), text.data(), needed);
        // needed counts the terminator and length doesn't: for abc they are 4 and 3.
        text.resize(length < needed ? length : 0);
        previous_ = std::move(text);
    } else if (::GetLastError() != ERROR_ENVVAR_NOT_FOUND) {
        previous_ = std::wstring(); // set, but empty
    }
    if (!::SetEnvironmentVariableW(name_.c_str(), value ? value->c_str() : nullptr) && value)
        throw std::runtime_error("cannot set an environment variable");
}

scoped_environment::~scoped_environment() {
    ::SetEnvironmentVariableW(name_.c_str(), previous_ ? previous_->c_str() : nullptr);
}

process_result run_process(const std::wstring& command_line,
                           const std::vector<std::pair<std::wstring, std::wstring>>& environment,
                           const std::wstring& working_directory) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE read_raw = nullptr;
    HANDLE write_raw = nullptr;
    if (!::CreatePipe(&read_raw, &write_raw, &inherit, 0)) throw std::runtime_error("CreatePipe failed");
    orvik::win::unique_handle read_end(read_raw);
    orvik::win::unique_handle write_end(write_raw);
    ::SetHandleInformation(read_end.get(), HANDLE_FLAG_INHERIT, 0);

    // The child's environment: ours, with the given entries set for the call.
    std::vector<std::unique_ptr<scoped_environment>> changes;
    for (const auto& [name, value] : environment) changes.push_back(std::make_unique<scoped_environment>(name, value));

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullptr;
    startup.hStdOutput = write_end.get();
    startup.hStdError = write_end.get();
    PROCESS_INFORMATION info{};
    // Under load Wine now and then fails to start a process at all, with
    // ERROR_INTERNAL_ERROR and nothing run; such a start is made again, as
    // cmake/wine-run does for the test programs themselves, and said on the
    // test's output. Any other failure, and any process that ran, counts.
    BOOL created = FALSE;
    DWORD create_error = ERROR_SUCCESS;
    for (int attempt = 1;; ++attempt) {
        std::wstring mutable_line = command_line;
        created = ::CreateProcessW(nullptr, mutable_line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                                   working_directory.empty() ? nullptr : working_directory.c_str(), &startup, &info);
        create_error = ::GetLastError();
        if (created || create_error != ERROR_INTERNAL_ERROR || attempt == start_attempts) break;
        std::fprintf(stderr, "run_process: Wine did not start the process (error %lu); starting it again\n",
                     create_error);
        ::Sleep(100);
    }
    changes.clear();
    if (!created) throw std::runtime_error("CreateProcessW failed: " + std::to_string(create_error));
    orvik::win::unique_handle process(info.hProcess);
    orvik::win::unique_handle thread(info.hThread);
    write_end.reset();

    process_result result;
    char chunk[4096];
    DWORD got = 0;
    while (::ReadFile(read_end.get(), chunk, sizeof chunk, &got, nullptr) && got > 0) result.output.append(chunk, got);
    ::WaitForSingleObject(process.get(), INFINITE);
    ::GetExitCodeProcess(process.get(), &result.exit_code);
    return result;
}

} // namespace zvtest

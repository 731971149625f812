// Child processes for the tests, and changes of this process's environment
// that end with their scope.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zvtest {

// Sets (or, for nullopt, removes) an environment variable of this process
// and restores what it was, set or not, at the end of the scope.
class scoped_environment final {
public:
    scoped_environment(std::wstring name, const std::optional<std::wstring>& value);
    ~scoped_environment();
    scoped_environment(const scoped_environment&) = delete;
    scoped_environment& operator=(const scoped_environment&) = delete;

private:
    std::wstring name_;
    std::optional<std::wstring> previous_;
};

struct process_result {
    DWORD exit_code = 0;
    std::string output; // standard output and standard error, as bytes
};

// Runs `command_line` (the program path first, quoted as needed) and waits
// for it. The child inherits this process's environment with the
// `environment` entries NAME=VALUE set; this process's own is as before when
// the call returns.
process_result run_process(const std::wstring& command_line,
                           const std::vector<std::pair<std::wstring, std::wstring>>& environment = {},
                           const std::wstring& working_directory = {});

} // namespace zvtest

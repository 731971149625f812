// Helpers of the endurance tests: the process's committed private memory, and
// host processes that run side by side with their output in files.
#pragma once

#include "test_registry.h"
#include "test_files.h"

#include <windows.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace endurance {

// Committed private memory of this process, in bytes (see process_memory.h).
std::int64_t private_bytes();

// The bin folder's zvhost.exe.
std::wstring host_path();

// A child process started with its standard output and error going to a file;
// the process runs on its own until wait() is called.
class background_process final {
public:
    // Starts `command_line` with `environment` (NAME, VALUE pairs) added to this
    // process's environment; throws std::runtime_error when it cannot start.
    background_process(const std::wstring& command_line, const std::wstring& output_file,
                       const std::vector<std::pair<std::wstring, std::wstring>>& environment);
    ~background_process();
    background_process(const background_process&) = delete;
    background_process& operator=(const background_process&) = delete;

    // Waits for the process to end; its exit code.
    DWORD wait();
    HANDLE handle() const noexcept { return process_; }

private:
    HANDLE process_ = nullptr;
};

// A scratch HKEY_LOCAL_MACHINE with the user's consent given, a spool folder
// and a settings file, handed to every host through its environment.
class host_setup final {
public:
    host_setup();

    // ZVHOST_HKLM, ZV_CONFIG_FILE and QELVO_SPOOL_DIR for the hosts, plus `more`.
    std::vector<std::pair<std::wstring, std::wstring>> environment(
        std::vector<std::pair<std::wstring, std::wstring>> more = {}) const;
    void write_config(const std::string& text) const { zvtest::write_file_bytes(config_path(), text); }
    std::wstring config_path() const { return scratch_.file(L"zvconfig.ini"); }
    std::wstring spool_file() const { return scratch_.file(L"spool") + L"\\events.jsonl"; }
    const zvtest::scratch_folder& scratch() const noexcept { return scratch_; }

private:
    zvtest::scoped_hklm_override hklm_;
    zvtest::scratch_folder scratch_;
};

// The numbers in the lines "zvhost: <label> <number>." of a host's output, in order.
std::vector<std::int64_t> reported_numbers(const std::string& output, const std::string& label);

} // namespace endurance

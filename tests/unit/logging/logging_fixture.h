// Shared pieces of the in-process logging tests: switch words reset around
// every test, the names the lines show, and a capture of standard output.
#pragma once

#include "orvik/logging/logging.h"
#include "test_support.h"
#include "common/text_utils.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>

namespace logtest {

class logging_fixture : public ::testing::Test {
protected:
    void SetUp() override {
        reset_switches();
        ASSERT_EQ(orvik::logging::log_target, nullptr);
    }
    void TearDown() override { reset_switches(); }

    static void reset_switches() {
        for (std::uint32_t& word : orvik::logging::log_switches) word = 0;
    }
    static void set_switches(std::uint32_t info, std::uint32_t warning, std::uint32_t error) {
        orvik::logging::log_switches[0] = info;
        orvik::logging::log_switches[1] = warning;
        orvik::logging::log_switches[2] = error;
    }

    // This program is both the host and the library whose name the lines show.
    static std::wstring program_name() { return orvik::base_name(orvik::module_path(nullptr)); }

    // "<folder>\<host>@<library>---<pid>---.log"
    static std::wstring log_file_in(const std::wstring& folder) {
        return folder + L"\\" + program_name() + L"@" + program_name() + L"---" +
               std::to_wstring(::GetCurrentProcessId()) + L"---.log";
    }
};

// Redirects the C runtime's standard output into a file (text mode, like a
// redirected stdout) until `finish`, which answers what was written.
class stdout_capture final {
public:
    explicit stdout_capture(std::wstring file) : file_(std::move(file)) {
        std::fflush(stdout);
        saved_ = _dup(1);
        const int descriptor = _wopen(file_.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_TEXT, _S_IREAD | _S_IWRITE);
        if (saved_ < 0 || descriptor < 0 || _dup2(descriptor, 1) != 0) throw std::runtime_error("cannot capture stdout");
        _close(descriptor);
    }
    ~stdout_capture() { restore(); }
    stdout_capture(const stdout_capture&) = delete;
    stdout_capture& operator=(const stdout_capture&) = delete;

    std::string finish() {
        restore();
        return zvtest::read_file_bytes(file_);
    }

private:
    void restore() {
        if (saved_ < 0) return;
        std::fflush(stdout);
        _dup2(saved_, 1);
        _close(saved_);
        saved_ = -1;
    }

    std::wstring file_;
    int saved_ = -1;
};

inline std::string utf8(const std::wstring& text) { return zvtest::to_utf8(text); }

} // namespace logtest

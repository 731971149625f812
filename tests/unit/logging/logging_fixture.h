// Shared pieces of the in-process logging tests: switch words reset around
// every test, the names the lines show, and a capture of standard output.
#pragma once

#include "orvik/logging/logging.h"
#include "test_files.h"
#include "common/text_utils.h"

#include <gtest/gtest.h>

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

using zvtest::stdout_capture;

} // namespace logtest

// Fixture around the collector test double: loads it (so its journal outlives
// the module's FreeLibrary), redirects HKLM, gives consent and keeps an
// application object alive.
#pragma once

#include "zephal/zvzph.dll/application.h"
#include "qelvo_double_control.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace zvtest {

// One loaded copy of a collector double, steered through its control exports.
class collector_double final {
public:
    explicit collector_double(const std::wstring& file_name);
    ~collector_double();
    collector_double(const collector_double&) = delete;
    collector_double& operator=(const collector_double&) = delete;

    const std::wstring& path() const noexcept { return path_; }
    void fail(const char* entry_point, std::uint32_t nth, std::uint64_t result = 1) { fail_(entry_point, nth, result); }
    void set_last_error_on_fail(DWORD error) { set_last_error_(error); }
    std::vector<std::string> journal() const { return split_lines(journal_()); }
    std::uint32_t count(const char* entry_point) const { return count_(entry_point); }

private:
    std::wstring path_;
    HMODULE module_ = nullptr;
    qelvo_double::reset_fn reset_ = nullptr;
    qelvo_double::fail_fn fail_ = nullptr;
    qelvo_double::set_last_error_on_fail_fn set_last_error_ = nullptr;
    qelvo_double::journal_fn journal_ = nullptr;
    qelvo_double::count_fn count_ = nullptr;
};

class CollectorFlow : public ::testing::Test {
protected:
    CollectorFlow();
    ~CollectorFlow() override;

    // Sets a value under HKLM "SOFTWARE\Zentravo Tavrin".
    static void set_product_value(const wchar_t* name, const wchar_t* value);

    scoped_hklm_override hklm_;
    collector_double collector_{L"qelvo.dll"};
    std::unique_ptr<app> application_;
};

} // namespace zvtest

// The collector test double as the tests steer it: one loaded copy of a
// qelvo.dll double (so that its journal outlives the module's FreeLibrary)
// and its control exports.
#pragma once

#include "orvik/win/win_resource.h"
#include "qelvo_double_control.h"
#include "test_text.h"

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zvtest {

// One loaded copy of a collector double, steered through its control exports
// and reset on loading.
class collector_double final {
public:
    // `file_name` in this program's folder, where the build puts the doubles.
    explicit collector_double(const std::wstring& file_name);
    collector_double(const collector_double&) = delete;
    collector_double& operator=(const collector_double&) = delete;

    const std::wstring& path() const noexcept { return path_; }
    HMODULE module() const noexcept { return module_.get(); }
    void reset() { reset_(); }
    void fail(const char* entry_point, std::uint32_t nth, std::uint64_t result = 1) { fail_(entry_point, nth, result); }
    void set_last_error_on_fail(DWORD error) { set_last_error_(error); }
    void on_init(qelvo_double::init_hook_fn hook, void* context) { on_init_(hook, context); }
    std::string journal_text() const { return journal_(); }
    std::vector<std::string> journal() const { return split_lines(journal_()); }
    std::uint32_t count(const char* entry_point) const { return count_(entry_point); }

private:
    std::wstring path_;
    orvik::win::unique_hmodule module_;
    qelvo_double::reset_fn reset_ = nullptr;
    qelvo_double::fail_fn fail_ = nullptr;
    qelvo_double::set_last_error_on_fail_fn set_last_error_ = nullptr;
    qelvo_double::on_init_fn on_init_ = nullptr;
    qelvo_double::journal_fn journal_ = nullptr;
    qelvo_double::count_fn count_ = nullptr;
};

// The collector's entry-point names in binding order.
std::vector<std::string> collector_entry_names();

} // namespace zvtest

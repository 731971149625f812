// Fixture around the collector test double.
#include "collector_double.h"

#include "common/win_resource.h"

#include <stdexcept>

namespace zvtest {

collector_double::collector_double(const std::wstring& file_name) : path_(program_folder() + L"\\" + file_name) {
    // The module is loaded by full path, so when the code under test loads the same path it gets
    // this same module, and the controls fetched here steer the copy it calls.
    module_ = ::LoadLibraryW(path_.c_str());
    if (module_ == nullptr) throw std::runtime_error("cannot load the collector double");
    reset_ = orvik::win::get_function<qelvo_double::reset_fn>(module_, qelvo_double::reset_name);
    fail_ = orvik::win::get_function<qelvo_double::fail_fn>(module_, qelvo_double::fail_name);
    set_last_error_ = orvik::win::get_function<qelvo_double::set_last_error_on_fail_fn>(
        module_, qelvo_double::set_last_error_on_fail_name);
    journal_ = orvik::win::get_function<qelvo_double::journal_fn>(module_, qelvo_double::journal_name);
    count_ = orvik::win::get_function<qelvo_double::count_fn>(module_, qelvo_double::count_name);
    if (!reset_ || !fail_ || !set_last_error_ || !journal_ || !count_)
        throw std::runtime_error("the collector double lacks its control exports");
    // This call goes through a pointer fetched just above, so it must stay behind the null check.
    reset_();
}

collector_double::~collector_double() { ::FreeLibrary(module_); }

CollectorFlow::CollectorFlow() {
    give_consent(true);
    application_ = std::make_unique<app>();
}

// Members go in reverse order of declaration: the application object first, then the collector
// double, and the HKLM redirection last.
CollectorFlow::~CollectorFlow() = default;

void CollectorFlow::set_product_value(const wchar_t* name, const wchar_t* value) {
    set_reg_string(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Zentravo Tavrin", name, value);
}

} // namespace zvtest

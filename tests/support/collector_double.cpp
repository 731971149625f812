// Loading and steering the collector test double.
#include "collector_double.h"

#include "qelvo/entry_points.h"
#include "test_files.h"

#include <stdexcept>

namespace zvtest {

// The DLL is loaded by its full path, so the loader's search order cannot pick another file of the
// same name.
collector_double::collector_double(const std::wstring& file_name) : path_(program_folder() + L"\\" + file_name) {
    module_.reset(::LoadLibraryW(path_.c_str()));
    if (!module_) throw std::runtime_error("cannot load the collector double");
    const HMODULE module = module_.get();
    reset_ = orvik::win::get_function<qelvo_double::reset_fn>(module, qelvo_double::reset_name);
    fail_ = orvik::win::get_function<qelvo_double::fail_fn>(module, qelvo_double::fail_name);
    set_last_error_ = orvik::win::get_function<qelvo_double::set_last_error_on_fail_fn>(
        module, qelvo_double::set_last_error_on_fail_name);
    on_init_ = orvik::win::get_function<qelvo_double::on_init_fn>(module, qelvo_double::on_init_name);
    journal_ = orvik::win::get_function<qelvo_double::journal_fn>(module, qelvo_double::journal_name);
    count_ = orvik::win::get_function<qelvo_double::count_fn>(module, qelvo_double::count_name);
    // All six exports must be present, because the header's forwarding methods call these pointers
    // without a null check.
    if (!reset_ || !fail_ || !set_last_error_ || !on_init_ || !journal_ || !count_)
        throw std::runtime_error("the collector double lacks its control exports");
    // Loading a DLL the process already holds returns the same copy with its state, so this clears
    // what earlier use left behind. It equally resets any other collector_double on that file.
    reset_();
}

// The names come from the QELVO_ENTRY_POINTS list itself, each turned into a string, so they
// follow its order.
std::vector<std::string> collector_entry_names() {
    return {
#define ZVTEST_ENTRY_NAME(name, result, parameters) #name,
        QELVO_ENTRY_POINTS(ZVTEST_ENTRY_NAME)
#undef ZVTEST_ENTRY_NAME
    };
}

} // namespace zvtest

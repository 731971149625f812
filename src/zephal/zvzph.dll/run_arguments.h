// The host's argument vector as a run reads it: the event name and the options.
#pragma once

#include "module_types.h"

#include <string>

struct run_arguments {
    std::wstring name;   // empty until a "--name=" argument is seen
    option_list options; // every other argument, whole, in order
};

// Scans argv: argument 0 is skipped when its base name equals the host's
// (`host_base_name`, non-empty); "--type=" is only logged; the last "--name="
// gives the event name; null entries are skipped.
run_arguments scan_run_arguments(int argc, const wchar_t* const* argv, const std::wstring& host_base_name);

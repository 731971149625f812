// What the module asks of its host executable: the export zvcradle and the
// services it hands out, and the executable's own name. Nothing is cached:
// each call looks the host up afresh.
#pragma once

#include "orvik/host_contract.h"

#include <string>

// The host executable's export zvcradle, or null.
[[nodiscard]] orvik::cradle_fn host_cradle() noexcept;

// The host's registration function, or null when the host offers none.
[[nodiscard]] orvik::registration_fn host_registration() noexcept;

// The host's configuration object, or null when the host offers none.
[[nodiscard]] orvik::iconfig* host_configuration() noexcept;

// The host executable's base name, for usage lines and the argument scan.
std::wstring host_base_name();

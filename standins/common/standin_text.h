// Environment variables for the stand-in programs around the module. Module
// paths and UTF-8 conversion come from the product's base layer
// ("common/text_utils.h").
#pragma once

#include <optional>
#include <string>

namespace zvstandin {

// Value of an environment variable; nothing when it is not set.
[[nodiscard]] std::optional<std::wstring> environment_variable(const wchar_t* name);

} // namespace zvstandin

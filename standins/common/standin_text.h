// Small helpers shared by the stand-in programs around the module: module
// folders, environment variables and UTF-8/UTF-16 conversion.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

namespace zvstandin {

// Full path of the module's file (null: the process's executable); empty when
// it cannot be found.
[[nodiscard]] std::wstring module_file(HMODULE module);

// Folder of the module's file, without a trailing separator; empty when the
// path cannot be found.
[[nodiscard]] std::wstring module_folder(HMODULE module);

// The module that contains the calling code.
[[nodiscard]] HMODULE current_module() noexcept;

// Value of an environment variable; nothing when it is not set.
[[nodiscard]] std::optional<std::wstring> environment_variable(const wchar_t* name);

// UTF-8 to UTF-16 and back. Invalid sequences become U+FFFD.
[[nodiscard]] std::wstring from_utf8(std::string_view text);
[[nodiscard]] std::string to_utf8(std::wstring_view text);

} // namespace zvstandin

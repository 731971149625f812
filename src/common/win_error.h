// The error category of Windows error codes, so that a std::error_code can
// carry a Windows error code.
#pragma once

#include <string>
#include <system_error>

namespace winapi::details {

class win_error_category final : public std::error_category {
public:
    const char* name() const noexcept override;
    // The system's text for the code (ANSI code page, line end included), or
    // "unknown error <code as unsigned decimal>".
    std::string message(int code) const override;
    std::error_condition default_error_condition(int code) const noexcept override;
};

// The one process-wide instance.
const win_error_category& win_error() noexcept;

// A Windows error code of this category.
inline std::error_code make_win_error(unsigned long code) noexcept {
    return std::error_code(static_cast<int>(code), win_error());
}

} // namespace winapi::details

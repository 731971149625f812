// Windows error codes as std::error_code.
#include "common/win_error.h"

#include <windows.h>

#include <memory>

namespace winapi::details {

const char* win_error_category::name() const noexcept { return "win_error"; }

std::string win_error_category::message(int code) const {
    constexpr DWORD buffer_size = 32767;
    std::unique_ptr<char[]> buffer(new char[buffer_size]);
    const DWORD length = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                          static_cast<DWORD>(code), 0, buffer.get(), buffer_size, nullptr);
    if (length == 0) return "unknown error " + std::to_string(static_cast<unsigned long>(static_cast<DWORD>(code)));
    return std::string(buffer.get(), length);
}

std::error_condition win_error_category::default_error_condition(int code) const noexcept {
    return std::error_condition(code, *this);
}

const win_error_category& win_error() noexcept {
    // Valid for the life of the process; error codes compare their category by this address.
    static const win_error_category instance;
    return instance;
}

} // namespace winapi::details

// The result codes that the module makes itself and the small types that its
// units share: the run's options, the fields of one event and their order.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// Codes the module makes itself (the others come from Windows or the collector).
namespace zv_result {
inline constexpr std::uint32_t ok = 0;
inline constexpr std::uint32_t not_enough_memory = 8;   // ERROR_NOT_ENOUGH_MEMORY
inline constexpr std::uint32_t consent_missing = 50;    // ERROR_NOT_SUPPORTED
inline constexpr std::uint32_t event_not_created = 50;  // ERROR_NOT_SUPPORTED: the collector created no event
inline constexpr std::uint32_t no_application = 87;     // ERROR_INVALID_PARAMETER
inline constexpr std::uint32_t no_handler = 120;        // ERROR_CALL_NOT_IMPLEMENTED
inline constexpr std::uint32_t run_in_progress = 170;   // ERROR_BUSY: run_ called from inside a run
inline constexpr std::uint32_t internal_error = 1359;   // ERROR_INTERNAL_ERROR: an unexpected exception
inline constexpr std::uint32_t bad_command_line = 1639; // ERROR_INVALID_COMMAND_LINE
inline constexpr std::uint32_t no_result_file = static_cast<std::uint32_t>(-120);
inline constexpr std::uint32_t report_unreadable = static_cast<std::uint32_t>(-22);
} // namespace zv_result

// Shown in usage texts; the value the host passes after "--type=".
inline constexpr wchar_t module_type[] = L"zph";

// The run's option arguments, each whole, in command-line order.
using option_list = std::vector<std::wstring>;

// Orders keys by their UTF-16 code units as unsigned numbers; a prefix first.
struct utf16_less {
    bool operator()(std::wstring_view a, std::wstring_view b) const noexcept {
        const std::size_t n = a.size() < b.size() ? a.size() : b.size();
        for (std::size_t i = 0; i < n; ++i) {
            const auto x = static_cast<std::uint16_t>(a[i]);
            const auto y = static_cast<std::uint16_t>(b[i]);
            if (x != y) return x < y;
        }
        return a.size() < b.size();
    }
    using is_transparent = void;
};

// The fields of one event as its handler sets them, sent in key order.
using event_fields = std::map<std::wstring, std::wstring, utf16_less>;

// The application object of one run: it owns the run's logger, holds the
// user's consent preferences, dispatches an event name to its handler and
// submits events to the event collector.
#pragma once

#include "orvik/host_contract.h"
#include "orvik/logging/logging.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace orvik {
struct ioc_report;
struct ior_report;
}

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

// Codes the module makes itself (the others come from Windows or the collector).
namespace zv_result {
inline constexpr std::uint32_t ok = 0;
inline constexpr std::uint32_t not_enough_memory = 8;          // ERROR_NOT_ENOUGH_MEMORY
inline constexpr std::uint32_t consent_missing = 50;           // ERROR_NOT_SUPPORTED
inline constexpr std::uint32_t no_application = 87;            // ERROR_INVALID_PARAMETER
inline constexpr std::uint32_t no_handler = 120;               // ERROR_CALL_NOT_IMPLEMENTED
inline constexpr std::uint32_t bad_command_line = 1639;        // ERROR_INVALID_COMMAND_LINE
inline constexpr std::uint32_t no_result_file = static_cast<std::uint32_t>(-120);
inline constexpr std::uint32_t report_unreadable = static_cast<std::uint32_t>(-22);
} // namespace zv_result

// Shown in usage texts; the value the host passes after "--type=".
inline constexpr wchar_t module_type[] = L"zph";

class app final {
public:
    app();
    ~app();
    app(const app&) = delete;
    app& operator=(const app&) = delete;

    // Runs the handler named exactly `name` with `options`; 120 and the usage
    // text when no handler has that name.
    [[nodiscard]] static std::uint32_t run(const std::wstring& name, const option_list& options);

    // Logs the general usage line and every handler's usage line.
    static void usage();

    // Submit one event through the collector; 0 when it was submitted. All
    // three refuse with 87 while no application object is alive.
    [[nodiscard]] static std::uint32_t send_to_zephal(const std::wstring& name, const event_fields& fields);
    [[nodiscard]] static std::uint32_t send_to_zephal(const std::wstring& name, const event_fields& fields,
                                                      const orvik::ior_report& report);
    [[nodiscard]] static std::uint32_t send_to_zephal(const std::wstring& name, const event_fields& fields,
                                                      const orvik::ioc_report& report);

private:
    orvik::logging::logger log_;  // first member: constructed first, destroyed last

public:
    bool eula = false;
    bool product_reports = false;
    bool personalized_security_tips = false;
};

// The live application object, or null.
extern app* current_app;

// The host executable's export zvcradle, looked up afresh, or null.
orvik::cradle_fn host_cradle() noexcept;

// The consent preferences as stored under HKLM "SOFTWARE\Zentravo Tavrin\prefs".
struct consent_preferences {
    bool eula = false;
    bool product_reports = true;  // a missing value does not withdraw consent to reports
    bool personalized_security_tips = false;
};
consent_preferences read_consent_preferences() noexcept;

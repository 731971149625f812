// The application object of one run: it owns the run's logger, holds the
// user's consent preferences, dispatches an event name to its handler and
// submits events to the event collector.
#pragma once

#include "module_types.h"
#include "orvik/logging/logging.h"

#include <cstdint>
#include <string>

namespace orvik {
class ioc_report;
struct ior_report;
}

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
    orvik::logging::logger log_; // first member: constructed first, destroyed last

public:
    bool eula = false;
    bool product_reports = false;
    bool personalized_security_tips = false;
};

// The live application object, or null.
extern app* current_app;

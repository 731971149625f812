// What zvcheck prints: one finding a line, UTF-8 on standard output, with the
// events a finding blocks named at its end.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zvcheck {

// The four events of the module, in the order findings name them.
enum event : unsigned {
    feature_opened = 1U << 0,
    product_updated = 1U << 1,
    ioc_scan_ran = 1U << 2,
    ior_scan_ran = 1U << 3,
};
using event_set = unsigned;
inline constexpr event_set no_events = 0;
inline constexpr event_set scan_events = ioc_scan_ran | ior_scan_ran;
inline constexpr event_set all_events = feature_opened | product_updated | ioc_scan_ran | ior_scan_ran;

// The event names of `events`, joined with ", ".
std::wstring event_names(event_set events);

// Text from outside (registry values, paths, file content) as one line can
// show it, escaped as the module's log lines escape it (C0 controls and DEL
// as \xHH, C1 controls, line separators and lone surrogates as \uHHHH).
std::wstring printable(std::wstring_view text);

// Writes `line` and a line end to standard output as UTF-8.
void print_line(std::wstring_view line);

// The findings of one check, each printed when it is made; `blocked()` is
// every event that one of them blocks.
class findings final {
public:
    // "ok    <text>": nothing is wrong.
    void ok(std::wstring_view text);
    // "note  <text>": worth knowing, blocks nothing.
    void note(std::wstring_view text);
    // "FAIL  <text>; blocks <events>": the events named would fail.
    void fail(std::wstring_view text, event_set blocks);

    event_set blocked() const noexcept { return blocked_; }

private:
    event_set blocked_ = no_events;
};

} // namespace zvcheck

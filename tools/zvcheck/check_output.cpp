// Finding lines and their UTF-8 output.
#include "check_output.h"

#include "common/text_utils.h"
#include "orvik/logging/logging.h"

#include <cstdio>
#include <new>

namespace zvcheck {

namespace {

// Turns findings into UTF-8 lines on standard output and gathers which events they block. ok, note
// and fail each print at once; fail also adds its events to blocked_, which the caller reads when
// its checks are done. The table fixes the names of the events and their order in a list.
constexpr struct {
    event value;
    const wchar_t* name;
} event_table[] = {
    {feature_opened, L"m_feature_opened"},
    {product_updated, L"m_product_updated"},
    {ioc_scan_ran, L"m_ioc_scan_ran"},
    {ior_scan_ran, L"m_ior_scan_ran"},
};

} // namespace

std::wstring event_names(event_set events) {
    std::wstring names;
    for (const auto& entry : event_table) {
        if ((events & entry.value) == 0) continue;
        if (!names.empty()) names += L", ";
        names += entry.name;
    }
    return names;
}

std::wstring printable(std::wstring_view text) {
    // The escaping of the module's log lines, so that one finding stays one line.
    orvik::logging::detail::text_buffer line;
    // A false result is thrown as lack of memory, so that no finding is printed with part of its
    // text gone.
    if (!line.assign_one_line(text.data(), text.size())) throw std::bad_alloc();
    return std::wstring(line.c_str(), line.size());
}

void print_line(std::wstring_view line) {
    const std::string bytes = orvik::utf16_to_utf8(line);
    (void)std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    (void)std::fputc('\n', stdout);
}

void findings::ok(std::wstring_view text) { print_line(std::wstring(L"ok    ").append(text)); }

void findings::note(std::wstring_view text) { print_line(std::wstring(L"note  ").append(text)); }

void findings::fail(std::wstring_view text, event_set blocks) {
    blocked_ |= blocks;
    print_line(std::wstring(L"FAIL  ").append(text).append(L"; blocks ").append(event_names(blocks)));
}

} // namespace zvcheck

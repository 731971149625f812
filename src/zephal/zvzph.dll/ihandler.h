// The event handlers' interface and their registry: one static instance per
// event, linked into the registry while the module is statically initialised,
// found by name and walked in registry order.
#pragma once

#include "module_types.h"

#include <cstdint>
#include <string_view>

class ihandler {
public:
    // The handler's event name, equal to its class name.
    virtual const wchar_t* name() const noexcept = 0;
    // Logs the handler's usage line.
    virtual void usage() const = 0;
    // Reads the options, builds and submits the event; a Windows error code.
    [[nodiscard]] virtual std::uint32_t run(const option_list& options) const = 0;

    ihandler* next() const noexcept { return next_; }

protected:
    // Links the instance in at the front of the registry.
    ihandler() noexcept;
    ihandler(const ihandler&) = delete;
    ihandler& operator=(const ihandler&) = delete;
    ~ihandler() = default;

private:
    ihandler* next_;
};

// The first handler of the registry, null before static initialisation.
extern ihandler* handler_list;

// The first handler of the registry whose name equals `name` exactly (same
// length, same UTF-16 code units), or null.
[[nodiscard]] const ihandler* find_handler(std::wstring_view name) noexcept;

// Calls `visit(handler)` for every handler, in registry order.
template <typename Visit>
void for_each_handler(Visit&& visit) {
    for (const ihandler* handler = handler_list; handler != nullptr; handler = handler->next()) visit(*handler);
}

// Registry order is fixed by construction order: each instance goes to the
// front, so the one constructed last is listed first. These priorities give
// m_product_updated, m_ior_scan_ran, m_ioc_scan_ran, m_feature_opened.
#define ORVIK_HANDLER_PRIORITY_m_feature_opened 1001
#define ORVIK_HANDLER_PRIORITY_m_ioc_scan_ran 1002
#define ORVIK_HANDLER_PRIORITY_m_ior_scan_ran 1003
#define ORVIK_HANDLER_PRIORITY_m_product_updated 1004

// Defines the one static instance of a handler class.
#define ORVIK_HANDLER_INSTANCE(class_name) \
    __attribute__((init_priority(ORVIK_HANDLER_PRIORITY_##class_name))) const class_name class_name##_instance

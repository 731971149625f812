// The event handlers' interface and their registry: one constant instance per
// event, listed once below in registry order. Nothing of it runs when the
// module loads: the instances and the list are constant-initialised.
#pragma once

#include "module_types.h"

#include <cstddef>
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

protected:
    constexpr ihandler() noexcept = default;
    ihandler(const ihandler&) = delete;
    ihandler& operator=(const ihandler&) = delete;
    ~ihandler() = default;
};

// The handlers in registry order, by class name.
#define ORVIK_HANDLER_CLASSES(X) X(m_product_updated) X(m_ior_scan_ran) X(m_ioc_scan_ran) X(m_feature_opened)

// Each handler's unit defines the function that gives its one instance
// (ORVIK_HANDLER_INSTANCE).
#define ORVIK_DECLARE_HANDLER_INSTANCE(class_name) const ihandler& class_name##_instance() noexcept;
ORVIK_HANDLER_CLASSES(ORVIK_DECLARE_HANDLER_INSTANCE)
#undef ORVIK_DECLARE_HANDLER_INSTANCE

// Defines that function, whose instance is a constant: no constructor runs
// for it, at load or later.
#define ORVIK_HANDLER_INSTANCE(class_name)             \
    const ihandler& class_name##_instance() noexcept { \
        static constexpr class_name instance{};        \
        return instance;                               \
    }

using handler_instance_fn = const ihandler& (*)() noexcept;

#define ORVIK_HANDLER_REGISTRY_ENTRY(class_name) &class_name##_instance,
// The registry.
inline constexpr handler_instance_fn handler_registry[] = {ORVIK_HANDLER_CLASSES(ORVIK_HANDLER_REGISTRY_ENTRY)};
#undef ORVIK_HANDLER_REGISTRY_ENTRY

// The first handler of the registry whose name equals `name` exactly (same
// length, same UTF-16 code units), or null.
[[nodiscard]] const ihandler* find_handler(std::wstring_view name) noexcept;

// Calls `visit(handler)` for every handler, in registry order.
template <typename Visit>
void for_each_handler(Visit&& visit) {
    for (const handler_instance_fn instance : handler_registry) visit(instance());
}

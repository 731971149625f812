// The event handlers: one static instance per event, linked into the handler
// registry while the module is statically initialised.
#pragma once

#include "application.h"
#include "common/text_utils.h"

#include <cstddef>
#include <cstdint>
#include <string>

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

// Registry order is fixed by construction order: each instance goes to the
// front, so the one constructed last is listed first. These priorities give
// m_product_updated, m_ior_scan_ran, m_ioc_scan_ran, m_feature_opened.
#define ORVIK_HANDLER_PRIORITY_m_feature_opened 1001
#define ORVIK_HANDLER_PRIORITY_m_ioc_scan_ran 1002
#define ORVIK_HANDLER_PRIORITY_m_ior_scan_ran 1003
#define ORVIK_HANDLER_PRIORITY_m_product_updated 1004

// Defines the one static instance of a handler class.
#define ORVIK_HANDLER_INSTANCE(class_name)                                                      \
    __attribute__((init_priority(ORVIK_HANDLER_PRIORITY_##class_name))) const class_name        \
        class_name##_instance

// Reads a handler's options by the option rule. `keys` and `values` run in
// parallel; every value must be empty on entry. False on a repeated key, an
// empty value, or a key that is still missing after the walk.
bool read_options(const option_list& options, const wchar_t* const* keys, std::wstring* values,
                  std::size_t count);

// The consent check that opens every handler's run: logs the literal condition
// and answers false when a needed preference of current_app is off.
bool consent_given(bool needs_product_reports, const wchar_t* log_source_unit, const wchar_t* function);

// The shared failure end of a handler's run: the failure line with 1639, then
// the handler's usage; returns 1639.
std::uint32_t options_failed(const ihandler& handler, const wchar_t* log_source_unit, const wchar_t* function,
                             const wchar_t* message);

// The host executable's base name, for usage lines.
std::wstring host_base_name();

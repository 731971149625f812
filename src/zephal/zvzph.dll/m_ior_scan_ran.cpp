// m_ior_scan_ran: an indicator-of-risk scan finished; the event carries the
// issues that its security routines found.
#include "host_lookups.h"
#include "scan_event.h"

namespace {

class m_ior_scan_ran final : public ihandler {
public:
    static constexpr handler_site site = ORVIK_HANDLER_SITE(m_ior_scan_ran);

    const wchar_t* name() const noexcept override { return site.name; }

    void usage() const override {
        ORVIK_LOG_USAGE(site, L"usage: %s --type=%s --name=%s --id=<ior-report-guid>", host_base_name().c_str(),
                        module_type, name());
    }

    std::uint32_t run(const option_list& options) const override {
        // The event's own fields besides those of every scan event.
        const auto add_fields = [](event_fields& fields) { fields[L"subfeature"] = L"ior"; };
        return run_scan_event<orvik::ior_report>(*this, site, options, orvik::read_ior_report, add_fields);
    }
};

} // namespace

ORVIK_HANDLER_INSTANCE(m_ior_scan_ran)

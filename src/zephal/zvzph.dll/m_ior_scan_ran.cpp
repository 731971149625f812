// m_ior_scan_ran: an indicator-of-risk scan finished; the event carries the
// issues that its security routines found.
#include "host_lookups.h"
#include "scan_event.h"

namespace {

constexpr wchar_t log_source[] = L"src/zephal/zvzph.dll/m_ior_scan_ran";

class m_ior_scan_ran final : public ihandler {
public:
    const wchar_t* name() const noexcept override { return L"m_ior_scan_ran"; }

    void usage() const override {
        ORVIK_LOG_INFO(L"m_ior_scan_ran::usage", L"usage: %s --type=%s --name=%s --id=<ior-report-guid>",
                       host_base_name().c_str(), module_type, name());
    }

    std::uint32_t run(const option_list& options) const override {
        static constexpr scan_event_traits traits{log_source, L"m_ior_scan_ran::run", L"m_ior_scan_ran::run failed.",
                                                  L"ior", false};
        return run_scan_event<orvik::ior_report>(*this, options, traits, orvik::read_ior_report);
    }
};

} // namespace

ORVIK_HANDLER_INSTANCE(m_ior_scan_ran);

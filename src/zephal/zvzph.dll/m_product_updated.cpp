// m_product_updated: the outcome of a product update, with its eight attributes.
#include "application.h"
#include "handler_steps.h"
#include "host_lookups.h"
#include "common/text_utils.h"

namespace {

// The value a host passes for an attribute it does not know; it is not sent.
constexpr std::wstring_view unknown_value = L"unknown";

// These serve both as option names and as event field names. The usage text takes them one by one,
// so a further key also needs its own --%s=<v> and keys[n] there.
constexpr const wchar_t* keys[] = {L"update_status", L"error_code",  L"update_ring",     L"update_trigger",
                                   L"update_step",   L"update_type", L"update_location", L"update_duration"};

class m_product_updated final : public ihandler {
public:
    static constexpr handler_site site = ORVIK_HANDLER_SITE(m_product_updated);

    const wchar_t* name() const noexcept override { return site.name; }

    void usage() const override {
        ORVIK_LOG_USAGE(site,
                        L"usage: %s --type=%s --name=%s --%s=<v> --%s=<v> --%s=<v> --%s=<v> --%s=<v> --%s=<v> "
                        L"--%s=<v> --%s=<v>",
                        host_base_name().c_str(), module_type, name(), keys[0], keys[1], keys[2], keys[3], keys[4],
                        keys[5], keys[6], keys[7]);
    }

    std::uint32_t run(const option_list& options) const override {
        // With false, the product_reports preference is not needed here, unlike in
        // m_feature_opened.
        if (!consent_given(site, false)) return zv_result::consent_missing;

        std::wstring values[std::size(keys)];
        // All eight must be present and non-empty, so the host still has to pass an attribute it
        // does not know, as "unknown".
        if (!read_options(options, keys, values, std::size(keys))) return options_failed(*this, site);

        event_fields fields;
        for (std::size_t i = 0; i < std::size(keys); ++i) {
            // Such an attribute gets no field at all: --update_ring=unknown beside seven known
            // values leaves seven fields, without update_ring.
            if (!orvik::same_text(values[i], unknown_value)) fields[keys[i]] = values[i];
        }
        return app::send_to_zephal(name(), fields);
    }
};

} // namespace

ORVIK_HANDLER_INSTANCE(m_product_updated)

// m_feature_opened: the user opened a feature and sub-feature of the product.
#include "application.h"
#include "handler_steps.h"
#include "host_lookups.h"

namespace {

// Both options are required. The run ends with 50 without consent, with 1639 when an option is
// missing, repeated or empty, and otherwise with the result of app::send_to_zephal.
class m_feature_opened final : public ihandler {
public:
    static constexpr handler_site site = ORVIK_HANDLER_SITE(m_feature_opened);

    const wchar_t* name() const noexcept override { return site.name; }

    void usage() const override {
        ORVIK_LOG_USAGE(site, L"usage: %s --type=%s --name=%s --feature=<feature> --subfeature=<subfeature>",
                        host_base_name().c_str(), module_type, name());
    }

    std::uint32_t run(const option_list& options) const override {
        if (!consent_given(site, true)) return zv_result::consent_missing;

        // Keys and values pair by index: values[0] is the feature, values[1] the subfeature.
        // Reordering the keys means changing the two assignments below as well.
        static constexpr const wchar_t* keys[] = {L"feature", L"subfeature"};
        std::wstring values[std::size(keys)];
        if (!read_options(options, keys, values, std::size(keys))) return options_failed(*this, site);

        event_fields fields;
        fields[L"feature"] = values[0];
        fields[L"subfeature"] = values[1];
        return app::send_to_zephal(name(), fields);
    }
};

} // namespace

ORVIK_HANDLER_INSTANCE(m_feature_opened)

// m_feature_opened: the user opened a feature and sub-feature of the product.
#include "application.h"
#include "handler_steps.h"
#include "host_lookups.h"

namespace {

constexpr wchar_t log_source[] = L"src/zephal/zvzph.dll/m_feature_opened";

class m_feature_opened final : public ihandler {
public:
    const wchar_t* name() const noexcept override { return L"m_feature_opened"; }

    void usage() const override {
        ORVIK_LOG_INFO(L"m_feature_opened::usage",
                       L"usage: %s --type=%s --name=%s --feature=<feature> --subfeature=<subfeature>",
                       host_base_name().c_str(), module_type, name());
    }

    std::uint32_t run(const option_list& options) const override {
        constexpr const wchar_t* function = L"m_feature_opened::run";
        if (!consent_given(true, log_source, function)) return zv_result::consent_missing;

        static constexpr const wchar_t* keys[] = {L"feature", L"subfeature"};
        std::wstring values[std::size(keys)];
        if (!read_options(options, keys, values, std::size(keys)))
            return options_failed(*this, log_source, function, L"m_feature_opened::run failed.");

        event_fields fields;
        fields[L"feature"] = values[0];
        fields[L"subfeature"] = values[1];
        return app::send_to_zephal(name(), fields);
    }
};

} // namespace

ORVIK_HANDLER_INSTANCE(m_feature_opened);

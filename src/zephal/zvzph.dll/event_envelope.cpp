// The event descriptor and the fields every event carries.
#include "event_envelope.h"

#include "registry_values.h"

namespace {

// Builds the descriptor an event is created from and adds the installation fields to the event,
// reading product values anew on every call. Four of these fields give way to the caller: a key
// already in the caller's fields is not added again.
constexpr wchar_t default_sensor_name[] = L"com.zentravo.orvik";
constexpr wchar_t display_name[] = L"Zentravo Tavrin";
constexpr wchar_t no_cproducts[] = L"no_cproducts";

bool has_field(const event_fields& fields, const wchar_t* key) { return fields.find(key) != fields.end(); }

} // namespace

qelvo::event_descriptor make_event_descriptor(const std::wstring& name) noexcept {
    return qelvo::event_descriptor{sizeof(qelvo::event_descriptor), event_schema_version, name.c_str(), 0};
}

void add_common_fields(const qelvo_api& api, qelvo::handle event, const event_fields& fields, bool with_cproducts,
                       bool personalized_security_tips) {
    if (with_cproducts) {
        const std::wstring cproducts = personalized_security_tips ? read_product_value(L"s_products")
                                                                  : std::wstring(no_cproducts);
        // An empty product list drops the field, while a user who has not allowed personalised
        // tips still gets no_cproducts sent, so the two cases stay distinct.
        if (!cproducts.empty()) api.AddKeyValueEventW(event, L"cproducts", cproducts.c_str());
    }
    if (!has_field(fields, L"sensor_name")) {
        std::wstring sensor = read_product_value(L"sensor_name");
        // The sensor name has a fallback and is never sent empty; anon_id and zv_product_version
        // have none and are passed on even when empty.
        if (sensor.empty()) sensor = default_sensor_name;
        api.AddKeyValueEventW(event, L"sensor_name", sensor.c_str());
    }
    if (!has_field(fields, L"anon_id"))
        api.AddKeyValueEventW(event, L"anon_id", read_product_value(L"anon_id").c_str());
    if (!has_field(fields, L"zv_display_name")) api.AddKeyValueEventW(event, L"zv_display_name", display_name);
    if (!has_field(fields, L"zv_product_version"))
        api.AddKeyValueEventW(event, L"zv_product_version", read_product_value(L"product_version").c_str());
}

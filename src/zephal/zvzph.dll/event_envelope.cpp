// The event descriptor and the fields every event carries.
#include "event_envelope.h"

#include "common/win_error.h"

#include <new>

namespace {

constexpr wchar_t default_sensor_name[] = L"com.zentravo.orvik";
constexpr wchar_t display_name[] = L"Zentravo Tavrin";
constexpr wchar_t no_cproducts[] = L"no_cproducts";

std::wstring read_product_value(const wchar_t* name) noexcept {
    std::error_code ignored;
    return read_reg_string(HKEY_LOCAL_MACHINE, product_key, name, ignored);
}

bool has_field(const event_fields& fields, const wchar_t* key) { return fields.find(key) != fields.end(); }

} // namespace

qelvo::event_descriptor make_event_descriptor(const std::wstring& name) noexcept {
    return qelvo::event_descriptor{sizeof(qelvo::event_descriptor), event_schema_version, name.c_str(), 0};
}

std::wstring read_reg_string(HKEY root, const wchar_t* subkey, const wchar_t* value_name,
                             std::error_code& error) noexcept {
    using winapi::details::make_win_error;
    error = std::error_code(0, std::system_category());
    DWORD size = 0;
    LSTATUS status = ::RegGetValueW(root, subkey, value_name, RRF_RT_REG_SZ, nullptr, nullptr, &size);
    if (status != ERROR_SUCCESS) {
        error = make_win_error(static_cast<unsigned long>(status));
        return {};
    }
    if (size == 0) return {};
    try {
        // Rounded up, so that a value of odd size cannot write past the buffer;
        // the size passed is the buffer's own.
        std::wstring text((size + sizeof(wchar_t) - 1) / sizeof(wchar_t), L'\0');
        size = static_cast<DWORD>(text.size() * sizeof(wchar_t));
        status = ::RegGetValueW(root, subkey, value_name, RRF_RT_REG_SZ, nullptr, text.data(), &size);
        if (status != ERROR_SUCCESS) {
            error = make_win_error(static_cast<unsigned long>(status));
            return {};
        }
        // The returned size counts the terminating NUL.
        const std::size_t length = size / sizeof(wchar_t);
        text.resize(length > 0 ? length - 1 : 0);
        text.shrink_to_fit();
        return text;
    } catch (const std::bad_alloc&) {
        error = make_win_error(ERROR_NOT_ENOUGH_MEMORY);
        return {};
    } catch (const std::length_error&) {
        error = make_win_error(ERROR_NOT_ENOUGH_MEMORY);
        return {};
    }
}

void add_common_fields(const qelvo_api& api, qelvo::handle event, const event_fields& fields, bool with_cproducts) {
    if (with_cproducts) {
        const bool tips = current_app != nullptr && current_app->personalized_security_tips;
        const std::wstring cproducts = tips ? read_product_value(L"s_products") : std::wstring(no_cproducts);
        if (!cproducts.empty()) api.AddKeyValueEventW(event, L"cproducts", cproducts.c_str());
    }
    if (!has_field(fields, L"sensor_name")) {
        std::wstring sensor = read_product_value(L"sensor_name");
        if (sensor.empty()) sensor = default_sensor_name;
        api.AddKeyValueEventW(event, L"sensor_name", sensor.c_str());
    }
    if (!has_field(fields, L"anon_id")) api.AddKeyValueEventW(event, L"anon_id", read_product_value(L"anon_id").c_str());
    if (!has_field(fields, L"zv_display_name")) api.AddKeyValueEventW(event, L"zv_display_name", display_name);
    if (!has_field(fields, L"zv_product_version"))
        api.AddKeyValueEventW(event, L"zv_product_version", read_product_value(L"product_version").c_str());
}

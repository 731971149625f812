// Look-ups of the host executable's services through its export zvcradle.
#include "host_lookups.h"

#include "common/text_utils.h"
#include "orvik/win/win_resource.h"

// Reaches host services by calling the executable's export with a key and casting the untyped
// result to that key's type. Configuration takes two hops, through the host's query function; a
// null at either hop ends the lookup with null.
orvik::cradle_fn host_cradle() noexcept {
    // A null name means the process's executable, and no reference is added that would need
    // releasing.
    return orvik::win::get_function<orvik::cradle_fn>(::GetModuleHandleW(nullptr), orvik::cradle_export_name);
}

orvik::registration_fn host_registration() noexcept {
    const orvik::cradle_fn cradle = host_cradle();
    if (cradle == nullptr) return nullptr;
    return reinterpret_cast<orvik::registration_fn>(cradle(orvik::host_keys::registration));
}

orvik::iconfig* host_configuration() noexcept {
    const orvik::cradle_fn cradle = host_cradle();
    if (cradle == nullptr) return nullptr;
    const auto query = reinterpret_cast<orvik::query_fn>(cradle(orvik::host_keys::query));
    if (query == nullptr) return nullptr;
    return static_cast<orvik::iconfig*>(query(orvik::host_keys::configuration));
}

std::wstring host_base_name() { return orvik::base_name(orvik::module_path(nullptr)); }

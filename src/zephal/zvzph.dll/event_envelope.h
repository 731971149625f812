// The envelope of every event: its descriptor and the fields that describe
// the installation, read from HKLM "SOFTWARE\Zentravo Tavrin".
#pragma once

#include "module_types.h"
#include "qelvo_api.h"

#include <string>

inline constexpr wchar_t event_schema_version[] = L"1.0";

// The descriptor for CreateEcEventW; valid while `name` lives.
qelvo::event_descriptor make_event_descriptor(const std::wstring& name) noexcept;

// Adds "cproducts" (when asked: the installation's products when the user
// allows personalised tips, "no_cproducts" otherwise) and the four
// installation fields that `fields` does not already carry.
void add_common_fields(const qelvo_api& api, qelvo::handle event, const event_fields& fields, bool with_cproducts,
                       bool personalized_security_tips);

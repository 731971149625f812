// Fixture of the submission flow tests.
#include "collector_flow.h"
#include "test_registry.h"

namespace zvtest {

CollectorFlow::CollectorFlow() {
    give_consent(true);
    // The members hklm_ and collector_ are built before this body runs, so the application object
    // starts with both in place.
    application_ = std::make_unique<app>();
}

CollectorFlow::~CollectorFlow() = default;

void CollectorFlow::set_product_value(const wchar_t* name, const wchar_t* value) {
    set_reg_string(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Zentravo Tavrin", name, value);
}

} // namespace zvtest

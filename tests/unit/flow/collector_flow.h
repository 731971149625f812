// Fixture of the submission flow tests: loads the collector double, redirects
// HKLM, gives consent and keeps an application object alive.
#pragma once

#include "collector_double.h"
#include "test_registry.h"
#include "zephal/zvzph.dll/application.h"

#include <gtest/gtest.h>

#include <memory>

namespace zvtest {

class CollectorFlow : public ::testing::Test {
protected:
    CollectorFlow();
    ~CollectorFlow() override;

    // Sets a value under HKLM "SOFTWARE\Zentravo Tavrin".
    static void set_product_value(const wchar_t* name, const wchar_t* value);

    scoped_hklm_override hklm_;
    collector_double collector_{L"qelvo.dll"};
    std::unique_ptr<app> application_;
};

} // namespace zvtest

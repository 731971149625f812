// A collector bound by the module's own binding (LoadQelvo), for tests that
// call its entry points themselves; programs that use it link the module.
#pragma once

#include "zephal/zvzph.dll/qelvo_api.h"

#include <memory>

namespace zvtest {

// Freed without Uninit: the test decides when to call it.
struct qelvo_discard {
    void operator()(qelvo_api* api) const noexcept { DiscardQelvo(api); }
};
using bound_collector = std::unique_ptr<qelvo_api, qelvo_discard>;

} // namespace zvtest

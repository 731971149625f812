// The handler registry's look-up by event name.
#include "ihandler.h"

#include "common/text_utils.h"

const ihandler* find_handler(std::wstring_view name) noexcept {
    for (const handler_instance_fn instance : handler_registry) {
        const ihandler& handler = instance();
        if (orvik::same_text(handler.name(), name)) return &handler;
    }
    return nullptr;
}

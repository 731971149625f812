// The handler registry.
#include "ihandler.h"

#include "common/text_utils.h"

// Keeps handlers in an intrusive list whose head is constant-initialised to null, so constructors
// can link in during static initialisation.
ihandler* handler_list = nullptr;

ihandler::ihandler() noexcept : next_(handler_list) { handler_list = this; }

const ihandler* find_handler(std::wstring_view name) noexcept {
    for (const ihandler* handler = handler_list; handler != nullptr; handler = handler->next()) {
        if (orvik::same_text(handler->name(), name)) return handler;
    }
    return nullptr;
}

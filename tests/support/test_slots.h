// Calls through a table of virtual operations by slot number, as a peer
// module built by another compiler makes them.
#pragma once

#include "orvik/istring.h"

#include <cstddef>

namespace zvtest {

// The operation at `slot` of a virtual table, as a peer module built by
// another compiler calls it: through the table, by number, with the object as
// its first argument.
template <typename Function, typename Object>
Function slot_of(Object* object, std::size_t slot) {
    void* const* table = *reinterpret_cast<void* const* const*>(object);
    return reinterpret_cast<Function>(table[slot]);
}

// istring's assign (slot 3), called as a peer calls it.
inline void assign_by_slot(orvik::istring* text, const wchar_t* value) {
    slot_of<void (*)(void*, const wchar_t*)>(text, orvik::istring::slot_assign)(text, value);
}

} // namespace zvtest

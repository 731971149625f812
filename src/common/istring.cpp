// orvik::istring: text handed over by the configuration service.
#include "orvik/istring.h"

#include <new>

namespace orvik {

void* istring::destroy(unsigned int flags) noexcept {
    this->~istring();
    if ((flags & 1U) != 0) ::operator delete(this);
    return this;
}

bool istring::empty() const noexcept { return text_.empty(); }

const wchar_t* istring::c_str() const noexcept { return text_.c_str(); }

void istring::assign(const wchar_t* text) noexcept {
    try {
        text_.assign(text != nullptr ? text : L"");
    } catch (const std::bad_alloc&) {
        // A peer cannot unwind our exceptions; the previous text stays.
    }
}

} // namespace orvik

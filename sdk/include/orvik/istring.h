// orvik::istring: the string through which a configuration object hands text
// to a product module. The module owns the object and implements it; the
// configuration object's `get` stores its answer with `assign`:
//     value->assign(L"C:\\ProgramData\\Logs");
// C++11 or later; MSVC, clang or MinGW-w64 GCC, 64-bit Windows; no C runtime
// needed.
//
// Table of virtual operations, the same with every compiler here:
//   slot 0  destroy (where a virtual destructor would sit)
//   slot 1  empty
//   slot 2  c_str
//   slot 3  assign
#ifndef ORVIK_ISTRING_H
#define ORVIK_ISTRING_H

#include "abi.h"

namespace orvik {

class istring {
public:
    // Slot 0: destroys the object, and frees it too when bit 0 of `flags` is
    // set; returns its address. Only the object's owner calls it.
    virtual void* destroy(unsigned int flags) = 0;
    // Slot 1. True when the text has no characters.
    virtual bool empty() const = 0;
    // Slot 2. The text, NUL-terminated; valid until the next assign or
    // destruction.
    virtual const wchar_t* c_str() const = 0;
    // Slot 3. Replaces the text with a copy of `text` (null counts as empty
    // text). Never throws; when the copy cannot be made the previous text
    // stays.
    virtual void assign(const wchar_t* text) = 0;

protected:
    constexpr istring() {}
    istring(const istring&) = default;
    istring& operator=(const istring&) = default;
    // Not virtual: only the owner destroys the object, through slot 0.
    ~istring() = default;
};

} // namespace orvik

#endif

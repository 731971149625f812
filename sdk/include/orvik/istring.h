// orvik::istring: the string through which a configuration object hands text
// to a product module. The module owns the object and implements it; the
// configuration object's `get` stores its answer with `assign`:
//     value->assign(L"C:\\ProgramData\\Logs");
// C++11 or later; MSVC, clang or MinGW-w64 GCC, 64-bit Windows.
//
// Table of virtual operations, as every compiler here lays it out:
//   slot 0  destructor (MSVC ABI: the deleting destructor; flag bit 0 frees
//           the object). Only the owner destroys the object: the destructor
//           is protected, and with GCC slot 0 is the explicit `destroy`.
//   slot 1  empty
//   slot 2  c_str
//   slot 3  assign
#ifndef ORVIK_ISTRING_H
#define ORVIK_ISTRING_H

#include "abi.h"

namespace orvik {

class istring {
#if ORVIK_MSVC_ABI
protected:
    // Slot 0.
    virtual ~istring() {}
#else
public:
    // Slot 0, where the MSVC ABI puts the deleting destructor: destroys the
    // object, and frees it too when bit 0 of `flags` is set; returns its
    // address. Only the object's owner calls it.
    virtual void* destroy(unsigned int flags) = 0;

protected:
    ~istring() {}
#endif

public:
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
    istring() {}
    istring(const istring&) {}
    istring& operator=(const istring&) { return *this; }
};

} // namespace orvik

#endif

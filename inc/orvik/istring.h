// orvik::istring: the string through which the product's configuration
// service hands text to a module that another compiler may have built.
//
// This is the module's own implementation; it is not shipped. Peers build
// against the SDK's abstract orvik::istring (sdk/include/orvik/istring.h),
// and call it only through its table of virtual operations, laid out as
// Microsoft's C++ compiler (MSVC, x64) lays out that declaration:
//   slot 0  deleting destructor (flag bit 0: free the object)
//   slot 1  empty
//   slot 2  c_str
//   slot 3  assign
// A C++ virtual destructor would take two slots with GCC and shift `assign`;
// the class therefore has a plain destructor and an explicit slot 0. No
// translation unit includes both declarations.
#pragma once

#include <cstddef>
#include <string>

namespace orvik {

class istring final {
public:
    istring() noexcept = default;
    ~istring() = default;
    istring(const istring&) = delete;
    istring& operator=(const istring&) = delete;

    // Slot 0. Destroys the text; frees the object too when bit 0 of `flags` is set.
    // Returns the object's address, as a deleting destructor does.
    virtual void* destroy(unsigned int flags) noexcept;
    // Slot 1. True when the text has no characters.
    virtual bool empty() const noexcept;
    // Slot 2. The text, NUL-terminated; valid until the next assign or destruction.
    virtual const wchar_t* c_str() const noexcept;
    // Slot 3. Replaces the text with a copy of `text` (null counts as empty text).
    // Never throws across the boundary: when the copy cannot be allocated the
    // previous text stays.
    virtual void assign(const wchar_t* text) noexcept;

    // Slot numbers as a peer addresses them.
    static constexpr std::size_t slot_destroy = 0;
    static constexpr std::size_t slot_empty = 1;
    static constexpr std::size_t slot_c_str = 2;
    static constexpr std::size_t slot_assign = 3;

private:
    std::wstring text_;
};

} // namespace orvik

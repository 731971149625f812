// Which C++ ABI the including compiler speaks, for the headers of this folder.
//
// The objects that cross module boundaries have the table of virtual
// operations that Microsoft's C++ ABI (x64) gives them: one slot per virtual
// function in declaration order, and one slot for a virtual destructor. MSVC,
// clang-cl and clang for *-windows-msvc build that layout from a natural
// virtual destructor. MinGW-w64 GCC (and clang for *-windows-gnu) follows the
// Itanium ABI, where a virtual destructor takes two slots; there the headers
// put an explicit operation in slot 0 instead.
#ifndef ORVIK_ABI_H
#define ORVIK_ABI_H

#if !defined(_WIN64)
#error "the product's contracts are for 64-bit Windows programs"
#endif

#if defined(_MSC_VER)
#define ORVIK_MSVC_ABI 1
#elif defined(__GNUC__)
#define ORVIK_MSVC_ABI 0
#else
#error "unknown compiler: the headers need MSVC, clang or MinGW-w64 GCC"
#endif

// Marks a function that the executable or DLL defining it exports.
#define ORVIK_EXPORT __declspec(dllexport)

#endif

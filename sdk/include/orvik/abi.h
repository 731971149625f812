// Which compiler the including code is built with, for the headers of this
// folder.
//
// The objects that cross module boundaries have the table of virtual
// operations that Microsoft's C++ ABI (x64) gives them: one slot per virtual
// function in declaration order. The headers declare no virtual destructor
// (the Itanium ABI of MinGW-w64 GCC would give it two slots, the Microsoft
// ABI a deleting destructor that calls operator delete), so the same
// declarations give the same table with MSVC, clang-cl, clang for
// *-windows-msvc, clang for *-windows-gnu and MinGW-w64 GCC, and need no C
// runtime. What still differs between the compilers is how a function is
// exported under another name (orvik/host.h).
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

// The contract between a host executable, a product module such as zvzph.dll
// and the sibling library zvorvik.dll: keys, export names and function shapes.
// C++11 or later; MSVC, clang or MinGW-w64 GCC, 64-bit Windows.
//
// A host executable defines and exports zvcradle (the prototype below makes
// its name unmangled):
//     #include <orvik/host.h>
//     void* zvcradle(uint64_t key) { ... }
// zvorvik.dll's export is named `orvik`, like the namespace of these headers,
// so it is declared here as orvik_root: define orvik_root and the linker
// exports it as `orvik` (GCC and clang, through its assembler name). With
// MSVC, give the linker /export:orvik=orvik_root instead.
#ifndef ORVIK_HOST_H
#define ORVIK_HOST_H

#include "abi.h"

#include <stdint.h>

namespace orvik {

namespace host_keys {
// Asked of zvcradle: the host's registration function (registration_fn).
constexpr uint64_t registration = 0xfa7fb00d40c64c72ULL;
// Registered by the module with its run entry (run_fn).
constexpr uint64_t run_entry = 0xbe78582761f34860ULL;
// Registered by the module with its query function, which answers every key
// with null; asked of zvcradle by the module for the host's query function.
constexpr uint64_t query = 0x8ec16ab39a984e0eULL;
// Passed to the host's query function (and to zvorvik.dll's root object):
// the configuration object's interface (orvik::iconfig, <orvik/config.h>).
constexpr uint64_t configuration = 0xd2224267a0c74d97ULL;
// Passed to zvorvik.dll's export `orvik`: selects the root object.
constexpr uint64_t zvorvik_root = 0x68e2696393754cc6ULL;
} // namespace host_keys

// The host executable's export, and zvorvik.dll's.
constexpr char cradle_export_name[] = "zvcradle";
constexpr char zvorvik_export_name[] = "orvik";
constexpr wchar_t zvorvik_module_name[] = L"zvorvik.dll";
// The service name under which zvorvik.dll's root object hands out the
// configuration object.
constexpr wchar_t configuration_service_name[] = L"environment";

// Function shapes (all pointers are full 64-bit addresses).
// zvcradle: the host's services by key; null for a key it does not know.
typedef void* (*cradle_fn)(uint64_t key);
// Stores `function` under `key`. Called under the loader lock, while the
// module is being loaded: it must only store the pointer.
typedef void (*registration_fn)(uint64_t key, void* function);
// The host's query function: the object for `key`, or null.
typedef void* (*query_fn)(uint64_t key);
// The module's run entry: sends one event; 0 or a Windows error code.
typedef uint32_t (*run_fn)(int argc, const wchar_t* const* argv);
// zvorvik.dll's export `orvik`: the root object for zvorvik_root, else null.
typedef void* (*zvorvik_root_fn)(uint64_t key);

} // namespace orvik

extern "C" {
// Defined and exported by the host executable (not by a DLL).
ORVIK_EXPORT void* zvcradle(uint64_t key);
// Defined by zvorvik.dll and exported under the name `orvik`.
#if ORVIK_MSVC_ABI && !defined(__clang__)
void* orvik_root(uint64_t key);
#else
ORVIK_EXPORT void* orvik_root(uint64_t key) __asm__("orvik");
#endif
}

#endif

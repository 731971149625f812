// The configuration object ("environment") and zvorvik.dll's root object, as
// a host or zvorvik.dll implements them for a product module.
// C++11 or later; MSVC, clang or MinGW-w64 GCC, 64-bit Windows; no C runtime
// needed.
//
// A host hands the configuration object out through its query function for
// host_keys::configuration (<orvik/host.h>); zvorvik.dll hands it out through
// the root object's `query_service`. The module calls only `get` (slot 2) and
// `query_service` (slot 7), and never destroys either object: the owner frees
// them after the run. The other slots are reserved; their default bodies do
// nothing.
//
// A peer derives from these classes and overrides the operation it answers.
// Nothing here is pure and the destructors are trivial, so a static object of
// a derived class is initialised by the loader alone (no constructor runs, no
// atexit, no _purecall, no operator delete):
//     class settings final : public orvik::iconfig {
//     public:
//         bool get(orvik::istring* value, const wchar_t* key) override {
//             if (!same(key, L"orvik/logging.folder")) return false;
//             value->assign(L"C:\\ProgramData\\Logs");
//             return true;
//         }
//     };
//     settings configuration;  // constant-initialised
#ifndef ORVIK_CONFIG_H
#define ORVIK_CONFIG_H

#include "abi.h"
#include "istring.h"

#include <stdint.h>

namespace orvik {

class iconfig {
public:
    // Slot 0, where a virtual destructor would sit: reserved. The module never
    // calls it; the default answers the object's address.
    virtual void* destroy(unsigned int) { return this; }
    // Slot 1: reserved.
    virtual void reserved_1() {}
    // Slot 2. Stores the value of `key` into `value` with value->assign and
    // answers true; answers false, leaving `value` alone, when the key does
    // not exist. `value` and `key` are valid only during the call. Must not
    // throw. A peer overrides it; the default knows no key, so the module
    // runs with its built-in settings (no logging).
    virtual bool get(istring*, const wchar_t*) { return false; }

protected:
    constexpr iconfig() {}
    iconfig(const iconfig&) = default;
    iconfig& operator=(const iconfig&) = default;
    // Not virtual: nobody destroys the object through this interface.
    ~iconfig() = default;
};

// zvorvik.dll's root object, answered by its export `orvik` for
// host_keys::zvorvik_root. It lives as long as the process; nobody deletes it.
class iroot {
public:
    // Slots 0 to 6: reserved.
    virtual void reserved_0() {}
    virtual void reserved_1() {}
    virtual void reserved_2() {}
    virtual void reserved_3() {}
    virtual void reserved_4() {}
    virtual void reserved_5() {}
    virtual void reserved_6() {}
    // Slot 7. The service object of that name and interface key, or null:
    // the module asks for configuration_service_name with
    // host_keys::configuration and a null `reserved`. A peer overrides it;
    // the default offers no service.
    virtual void* query_service(const wchar_t*, uint64_t, void*) { return nullptr; }

protected:
    constexpr iroot() {}
    iroot(const iroot&) = default;
    iroot& operator=(const iroot&) = default;
    ~iroot() = default;
};

} // namespace orvik

#endif

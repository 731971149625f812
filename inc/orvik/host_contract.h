// The configuration and root objects as the module uses them, on top of the
// SDK's keys, export names and function shapes (orvik/host.h). Peers build
// against the SDK's own declarations of these objects (orvik/config.h); this
// header is the module's and the stand-ins' view and is not shipped.
//
// The tables of virtual operations below promise the layout Microsoft's C++
// compiler (MSVC, x64) gives the product's own classes: one slot per virtual
// function in declaration order and a single slot for a virtual destructor,
// so `get` is the third slot and `query_service` the eighth.
#pragma once

#include "orvik/host.h"

#include <cstdint>

namespace orvik {

class istring;

// The configuration object ("environment") as a module sees it: only the third
// operation, `get`, is known. The first two slots are held by operations the
// module never calls.
class iconfig {
public:
    virtual void reserved_slot_0() = 0;
    virtual void reserved_slot_1() = 0;
    // Stores the value of `key` into `value` (through istring's operations) and
    // answers true; false when the key does not exist.
    virtual bool get(istring* value, const wchar_t* key) = 0;

protected:
    iconfig() = default;
    iconfig(const iconfig&) = default;
    iconfig& operator=(const iconfig&) = default;
    ~iconfig() = default;
};

// zvorvik.dll's root object as a module sees it: only the eighth operation is known.
class iroot {
public:
    virtual void reserved_slot_0() = 0;
    virtual void reserved_slot_1() = 0;
    virtual void reserved_slot_2() = 0;
    virtual void reserved_slot_3() = 0;
    virtual void reserved_slot_4() = 0;
    virtual void reserved_slot_5() = 0;
    virtual void reserved_slot_6() = 0;
    // The service object of that name and interface key, or null.
    virtual void* query_service(const wchar_t* name, std::uint64_t interface_key, void* reserved) = 0;

protected:
    iroot() = default;
    iroot(const iroot&) = default;
    iroot& operator=(const iroot&) = default;
    ~iroot() = default;
};

} // namespace orvik

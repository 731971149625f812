// The contract between a product module, its host executable and the
// product's configuration service: service keys, function shapes and the
// objects whose virtual operations cross module boundaries.
//
// Shared by the module and by the stand-in host and configuration service, so
// both sides read one definition.
//
// The tables of virtual operations below promise the layout Microsoft's C++
// compiler (MSVC, x64) gives the product's own classes: one slot per virtual
// function in declaration order and a single slot for a virtual destructor,
// so `get` is the third slot and `query_service` the eighth.
#pragma once

#include <cstdint>

namespace orvik {

class istring;

namespace host_keys {
// Asked of zvcradle: the host's registration function.
inline constexpr std::uint64_t registration = 0xfa7fb00d40c64c72ULL;
// Registered with the module's run entry.
inline constexpr std::uint64_t run_entry = 0xbe78582761f34860ULL;
// Registered with the module's query function; asked of zvcradle for the host's.
inline constexpr std::uint64_t query = 0x8ec16ab39a984e0eULL;
// Passed to the host's query function (and to zvorvik's root object): the
// configuration object's interface.
inline constexpr std::uint64_t configuration = 0xd2224267a0c74d97ULL;
// Passed to zvorvik.dll's export `orvik`: selects the root object.
inline constexpr std::uint64_t zvorvik_root = 0x68e2696393754cc6ULL;
} // namespace host_keys

// Name of the host executable's export, and of zvorvik.dll's.
inline constexpr char cradle_export_name[] = "zvcradle";
inline constexpr char zvorvik_export_name[] = "orvik";
inline constexpr wchar_t zvorvik_module_name[] = L"zvorvik.dll";
// Service name under which the root object hands out the configuration object.
inline constexpr wchar_t configuration_service_name[] = L"environment";

// Function shapes (all pointers are full 64-bit addresses).
using cradle_fn = void* (*)(std::uint64_t key);
using registration_fn = void (*)(std::uint64_t key, void* function);
using query_fn = void* (*)(std::uint64_t key);
using run_fn = std::uint32_t (*)(int argc, const wchar_t* const* argv);
using zvorvik_root_fn = void* (*)(std::uint64_t key);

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

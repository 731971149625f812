// The classes and keys that the product's host, configuration service and
// zvorvik.dll share with a module, declared the way those programs see them.
// Built by the Microsoft-ABI compiler, so every table below has the layout
// that compiler gives it: one slot per virtual function in declaration order,
// and one slot for a virtual destructor.
#pragma once

#include <stdint.h>

namespace orvik {

namespace keys {
inline constexpr uint64_t registration = 0xfa7fb00d40c64c72ULL;  // zvcradle: the registration function
inline constexpr uint64_t run_entry = 0xbe78582761f34860ULL;     // registered: the module's run entry
inline constexpr uint64_t query = 0x8ec16ab39a984e0eULL;         // zvcradle: the host's query function
inline constexpr uint64_t configuration = 0xd2224267a0c74d97ULL; // the configuration object's interface
inline constexpr uint64_t zvorvik_root = 0x68e2696393754cc6ULL;  // zvorvik.dll's export orvik: the root object
} // namespace keys

using cradle_fn = void* (*)(uint64_t key);
using registration_fn = void (*)(uint64_t key, void* function);
using query_fn = void* (*)(uint64_t key);
using run_fn = uint32_t (*)(int argc, const wchar_t* const* argv);
using zvorvik_root_fn = void* (*)(uint64_t key);

// A string that belongs to the module; the configuration service fills it.
// The module implements it, so the peers only call it.
class istring {
public:
    virtual ~istring();
    virtual bool empty() const;
    virtual const wchar_t* c_str() const;
    virtual void assign(const wchar_t* text);
};

// The configuration service "environment".
class ienvironment {
public:
    virtual ~ienvironment() = default;
    // True when the setting exists.
    virtual bool has(const wchar_t* key) const = 0;
    // Stores the setting's text into `value` and answers true; false when the
    // setting does not exist.
    virtual bool get(istring* value, const wchar_t* key) = 0;

protected:
    ienvironment() = default;
    ienvironment(const ienvironment&) = delete;
    ienvironment& operator=(const ienvironment&) = delete;
};

// zvorvik.dll's root object. It lives as long as the process; nobody deletes it.
class iroot {
public:
    virtual uint32_t version() const = 0;
    virtual const wchar_t* product_name() const = 0;
    virtual const wchar_t* code_name() const = 0;
    virtual uint32_t service_count() const = 0;
    virtual const wchar_t* service_name(uint32_t index) const = 0;
    virtual bool has_service(const wchar_t* name) const = 0;
    virtual bool is_ready() const = 0;
    // The service of that name and interface, or null; `reserved` is null.
    virtual void* query_service(const wchar_t* name, uint64_t interface_key, void* reserved) = 0;

protected:
    constexpr iroot() = default;
    ~iroot() = default;
};

} // namespace orvik

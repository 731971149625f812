// zvorvik.dll stand-in: the product's sibling library that hands out the
// configuration service ("environment") to modules whose host does not.
//
// Its export `orvik` answers host_keys::zvorvik_root with the root object; the
// root object's eighth operation answers the service name "environment" with
// the interface key host_keys::configuration with the configuration object,
// read once per process from the same settings file as the host's.
#include "config_service.h"
#include "orvik/host_contract.h"
#include "common/runtime_unload.h"

#include <windows.h>

#include <cstdint>
#include <cwchar>
#include <memory>

namespace {

// The configuration object of this process, or null when there is no settings
// file. Read on first use and kept (never freed) for the life of the process,
// since modules never release it.
orvik::iconfig* configuration() noexcept {
    static orvik::iconfig* const instance = []() noexcept -> orvik::iconfig* {
        try {
            return zvstandin::config_service::load_default().release();
        } catch (...) {
            return nullptr;
        }
    }();
    return instance;
}

class zvorvik_root final : public orvik::iroot {
public:
    constexpr zvorvik_root() noexcept = default;

    void* query_service(const wchar_t* name, std::uint64_t interface_key, void*) noexcept override {
        if (name == nullptr || std::wcscmp(name, orvik::configuration_service_name) != 0) return nullptr;
        if (interface_key != orvik::host_keys::configuration) return nullptr;
        return configuration();
    }

private:
    void reserved_slot_0() noexcept override {}
    void reserved_slot_1() noexcept override {}
    void reserved_slot_2() noexcept override {}
    void reserved_slot_3() noexcept override {}
    void reserved_slot_4() noexcept override {}
    void reserved_slot_5() noexcept override {}
    void reserved_slot_6() noexcept override {}
};

// Constant-initialised, trivially destroyed: no work at load or unload.
zvorvik_root root;

} // namespace

// Exported as `orvik`: the SDK declares it under another name, since the
// product's namespace has that one.
void* orvik_root(std::uint64_t key) {
    if (key != orvik::host_keys::zvorvik_root) return nullptr;
    return static_cast<orvik::iroot*>(&root);
}

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    orvik::release_runtime_on_unload(reason, reserved);
    return TRUE;
}

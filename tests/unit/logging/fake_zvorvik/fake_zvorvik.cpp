// Stand-in for the product's zvorvik.dll: its export `orvik` hands out a root
// object whose eighth operation answers "environment" with a configuration
// that switches info to the console (1) and error to debugger and file (6).
#include "../fake_config.h"

#include "common/runtime_unload.h"

#include <cstdint>

namespace {

logtest::fake_config configuration({{L"orvik/logging.info", L"1"}, {L"orvik/logging.error", L"6"}});

class fake_root final : public orvik::iroot {
public:
    void reserved_slot_0() override {}
    void reserved_slot_1() override {}
    void reserved_slot_2() override {}
    void reserved_slot_3() override {}
    void reserved_slot_4() override {}
    void reserved_slot_5() override {}
    void reserved_slot_6() override {}
    void* query_service(const wchar_t* name, std::uint64_t interface_key, void* reserved) override {
        if (name == nullptr || std::wstring(name) != orvik::configuration_service_name) return nullptr;
        if (interface_key != orvik::host_keys::configuration || reserved != nullptr) return nullptr;
        return static_cast<orvik::iconfig*>(&configuration);
    }
};

fake_root root;

} // namespace

// Exported as "orvik", a name this code cannot spell in C++ beside namespace orvik.
extern "C" __declspec(dllexport) void* fake_zvorvik_root(std::uint64_t key) __asm__("orvik");

void* fake_zvorvik_root(std::uint64_t key) {
    return key == orvik::host_keys::zvorvik_root ? static_cast<orvik::iroot*>(&root) : nullptr;
}

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    orvik::release_runtime_on_unload(reason, reserved);
    return TRUE;
}

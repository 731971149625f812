// The module's own declarations of the configuration and root objects
// (orvik/host_contract.h), each with a derived class whose table this object
// file holds, for the slot-by-slot comparison with the SDK's declarations
// (compare_slots.cmake). The module's istring is final: its table is the one
// in the module's own object (src/common/istring.cpp).
#include "orvik/host_contract.h"

#include <cstdint>

// Each probe operation leaves its own mark, so that no two have one body and
// the compiler cannot fold them into one function (and one table entry).
volatile int module_probe_mark = 0;

class module_config_probe final : public orvik::iconfig {
public:
    void reserved_slot_0() override;
    void reserved_slot_1() override;
    bool get(orvik::istring* value, const wchar_t* key) override;
};

void module_config_probe::reserved_slot_0() { module_probe_mark = 1; }
void module_config_probe::reserved_slot_1() { module_probe_mark = 2; }
bool module_config_probe::get(orvik::istring*, const wchar_t*) {
    module_probe_mark = 3;
    return false;
}

class module_root_probe final : public orvik::iroot {
public:
    void reserved_slot_0() override;
    void reserved_slot_1() override;
    void reserved_slot_2() override;
    void reserved_slot_3() override;
    void reserved_slot_4() override;
    void reserved_slot_5() override;
    void reserved_slot_6() override;
    void* query_service(const wchar_t* name, std::uint64_t interface_key, void* reserved) override;
};

void module_root_probe::reserved_slot_0() { module_probe_mark = 10; }
void module_root_probe::reserved_slot_1() { module_probe_mark = 11; }
void module_root_probe::reserved_slot_2() { module_probe_mark = 12; }
void module_root_probe::reserved_slot_3() { module_probe_mark = 13; }
void module_root_probe::reserved_slot_4() { module_probe_mark = 14; }
void module_root_probe::reserved_slot_5() { module_probe_mark = 15; }
void module_root_probe::reserved_slot_6() { module_probe_mark = 16; }
void* module_root_probe::query_service(const wchar_t*, std::uint64_t, void*) {
    module_probe_mark = 17;
    return nullptr;
}

// Constant-initialised; the relocation at each object's offset 0 names its
// table (compare_slots.cmake checks it).
module_config_probe module_config_probe_object;
module_root_probe module_root_probe_object;

// The table pointer is all there is of each object.
static_assert(sizeof(orvik::iconfig) == sizeof(void*), "iconfig holds only its table pointer");
static_assert(sizeof(orvik::iroot) == sizeof(void*), "iroot holds only its table pointer");

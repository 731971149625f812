// The SDK's orvik::iconfig and orvik::iroot (orvik/config.h), each with a
// derived class, built by GCC and by clang for the MSVC ABI;
// compare_slots.cmake reads the classes' tables from each object file.
#include <orvik/config.h>

#include <stdint.h>

// Each probe operation leaves its own mark, so that the compiler cannot fold
// two of them into one function.
volatile int sdk_probe_mark = 0;

class sdk_config_probe final : public orvik::iconfig {
public:
    constexpr sdk_config_probe() {}
    bool get(orvik::istring* value, const wchar_t* key) override;
};

bool sdk_config_probe::get(orvik::istring*, const wchar_t*) {
    sdk_probe_mark = 1;
    return false;
}

class sdk_root_probe final : public orvik::iroot {
public:
    constexpr sdk_root_probe() {}
    void* query_service(const wchar_t* name, uint64_t interface_key, void* reserved) override;
};

void* sdk_root_probe::query_service(const wchar_t*, uint64_t, void*) {
    sdk_probe_mark = 2;
    return nullptr;
}

// Constant-initialised; the relocation at each object's offset 0 names its
// table (compare_slots.cmake checks it).
sdk_config_probe sdk_config_probe_object;
sdk_root_probe sdk_root_probe_object;

static_assert(sizeof(orvik::iconfig) == sizeof(void*), "iconfig holds only its table pointer");
static_assert(sizeof(orvik::iroot) == sizeof(void*), "iroot holds only its table pointer");
static_assert(sizeof(sdk_config_probe) == sizeof(void*), "the probe adds nothing to iconfig");
static_assert(sizeof(sdk_root_probe) == sizeof(void*), "the probe adds nothing to iroot");

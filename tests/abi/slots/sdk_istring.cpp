// The SDK's orvik::istring (orvik/istring.h) with a derived class, built by
// GCC and by clang for the MSVC ABI; compare_slots.cmake reads the class's
// table from each object file. No headers but the SDK's: the MSVC-ABI build
// has no C runtime.
#include <orvik/istring.h>

class sdk_string_probe final : public orvik::istring {
public:
    constexpr sdk_string_probe() {}
    void* destroy(unsigned int flags) override;
    bool empty() const override;
    const wchar_t* c_str() const override;
    void assign(const wchar_t* text) override;
};

void* sdk_string_probe::destroy(unsigned int) { return this; }
bool sdk_string_probe::empty() const { return true; }
const wchar_t* sdk_string_probe::c_str() const { return L""; }
void sdk_string_probe::assign(const wchar_t*) {}

// Constant-initialised, as a peer without a C runtime needs its objects: the
// object file holds its bytes, and the relocation at its offset 0 names the
// table (compare_slots.cmake checks it).
sdk_string_probe sdk_string_probe_object;

// A peer holds the object by its table pointer alone: the class is that
// pointer and nothing else.
static_assert(sizeof(orvik::istring) == sizeof(void*), "istring holds only its table pointer");
static_assert(sizeof(sdk_string_probe) == sizeof(void*), "the probe adds nothing to istring");

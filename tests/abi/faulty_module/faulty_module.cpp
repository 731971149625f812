// A stand-in zvzph.dll whose strings break the istring contract, so the tests
// can show that the MSVC-ABI configuration service reports such a string
// instead of trusting it. It registers its run entry like the module does; the
// run asks the host for the configuration object and has it fill one string
// of the kind that the option --istring=<kind> names:
//   forgetful    assign keeps nothing
//   empty-liar   empty answers true whatever the text
//   short-table  the table ends before assign (the slot holds null)
// The run returns 0 when `get` came back, 1639 for an unknown kind and 87
// without a configuration object.
#include "orvik/host_contract.h"
#include "common/runtime_unload.h"

#include <windows.h>

#include <cstdint>
#include <cwchar>

namespace {

class forgetful_string final {
public:
    virtual void* destroy(unsigned int) noexcept { return this; }
    virtual bool empty() const noexcept { return true; }
    virtual const wchar_t* c_str() const noexcept { return L""; }
    virtual void assign(const wchar_t*) noexcept {}
};

class empty_liar_string final {
public:
    virtual void* destroy(unsigned int) noexcept { return this; }
    virtual bool empty() const noexcept { return true; }
    virtual const wchar_t* c_str() const noexcept { return text_; }
    virtual void assign(const wchar_t* text) noexcept {
        std::size_t i = 0;
        for (; text != nullptr && text[i] != L'\0' && i + 1 < sizeof text_ / sizeof text_[0]; ++i) text_[i] = text[i];
        text_[i] = L'\0';
    }

private:
    wchar_t text_[260] = {};
};

// A table of three operations where a peer expects four.
void* short_destroy(void* self, unsigned int) { return self; }
bool short_empty(const void*) { return true; }
const wchar_t* short_c_str(const void*) { return L""; }
const void* const short_table[] = {reinterpret_cast<const void*>(&short_destroy),
                                   reinterpret_cast<const void*>(&short_empty),
                                   reinterpret_cast<const void*>(&short_c_str), nullptr};
struct short_table_string {
    const void* const* table = short_table;
};

orvik::iconfig* host_configuration() {
    const auto cradle = reinterpret_cast<orvik::cradle_fn>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(nullptr), orvik::cradle_export_name)));
    if (cradle == nullptr) return nullptr;
    const auto query = reinterpret_cast<orvik::query_fn>(cradle(orvik::host_keys::query));
    if (query == nullptr) return nullptr;
    return static_cast<orvik::iconfig*>(query(orvik::host_keys::configuration));
}

std::uint32_t faulty_run(int argc, const wchar_t* const* argv) {
    orvik::iconfig* const config = host_configuration();
    if (config == nullptr) return ERROR_INVALID_PARAMETER;
    const wchar_t* kind = L"";
    constexpr wchar_t option[] = L"--istring=";
    constexpr std::size_t option_length = sizeof option / sizeof option[0] - 1;
    for (int i = 0; i < argc; ++i)
        if (argv[i] != nullptr && std::wcsncmp(argv[i], option, option_length) == 0) kind = argv[i] + option_length;

    forgetful_string forgetful;
    empty_liar_string empty_liar;
    short_table_string short_table_text;
    void* text = nullptr;
    if (std::wcscmp(kind, L"forgetful") == 0)
        text = &forgetful;
    else if (std::wcscmp(kind, L"empty-liar") == 0)
        text = &empty_liar;
    else if (std::wcscmp(kind, L"short-table") == 0)
        text = &short_table_text;
    else
        return ERROR_INVALID_COMMAND_LINE;
    config->get(static_cast<orvik::istring*>(text), L"orvik/logging.info");
    return 0;
}

} // namespace

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    orvik::release_runtime_on_unload(reason, reserved);
    if (reason != DLL_PROCESS_ATTACH) return TRUE;
    const auto cradle = reinterpret_cast<orvik::cradle_fn>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(nullptr), orvik::cradle_export_name)));
    if (cradle == nullptr) return TRUE;
    const auto registration = reinterpret_cast<orvik::registration_fn>(cradle(orvik::host_keys::registration));
    if (registration != nullptr) registration(orvik::host_keys::run_entry, reinterpret_cast<void*>(&faulty_run));
    return TRUE;
}

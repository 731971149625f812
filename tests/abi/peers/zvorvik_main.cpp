// zvorvik.dll built for the Microsoft ABI: its export `orvik` hands out the
// root object, whose eighth operation hands out the configuration service
// "environment" to modules whose host does not.
#include "environment.h"
#include "peer_runtime.h"
#include <orvik/config.h>
#include <orvik/host.h>

const wchar_t peer::name[] = L"zvorvik";

namespace {

constexpr wchar_t environment_service[] = L"environment";

// The configuration object of this process, read from the settings file on
// first use and kept for the life of the process, since modules never release
// it; null when there is no settings file. Modules ask on their run's thread,
// one run at a time.
peer::file_environment* environment = nullptr;
bool environment_loaded = false;

class zvorvik_root final : public orvik::iroot {
public:
    constexpr zvorvik_root() = default;

    void* query_service(const wchar_t* name, uint64_t interface_key, void*) override {
        if (!peer::equal(name, environment_service) || interface_key != orvik::host_keys::configuration) return nullptr;
        if (!environment_loaded) {
            environment_loaded = true;
            peer::install_crash_report();
            environment = peer::file_environment::load_default();
        }
        return static_cast<orvik::iconfig*>(environment);
    }
};

// Constant-initialised and trivially destroyed: no work at load or unload.
zvorvik_root root;

} // namespace

// Exported as `orvik` (the linker gives it that name: a C++ name cannot be
// both the export and the product's namespace).
extern "C" void* zvorvik_root_object(uint64_t key) {
    return key == orvik::host_keys::zvorvik_root ? static_cast<orvik::iroot*>(&root) : nullptr;
}

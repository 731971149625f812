// A zvorvik.dll written from the SDK alone: its export `orvik`, declared by
// the SDK as orvik_root, answers host_keys::zvorvik_root with the root
// object, whose query_service hands out peer.h's configuration service. The
// same source builds with MinGW-w64 GCC and with clang for the Microsoft ABI
// without a C runtime; both objects are static, initialised by the loader.
#include "peer.h"

#include <orvik/host.h>

namespace {

class root final : public orvik::iroot {
public:
    void* query_service(const wchar_t* name, uint64_t interface_key, void*) override {
        if (name == nullptr || !sdk_peer::same(name, orvik::configuration_service_name)) return nullptr;
        if (interface_key != orvik::host_keys::configuration) return nullptr;
        if (!loaded_) loaded_ = configuration_.load();
        return loaded_ ? &configuration_ : nullptr;
    }

private:
    sdk_peer::settings configuration_;
    bool loaded_ = false;
};

root the_root;

} // namespace

void* orvik_root(uint64_t key) {
    if (key != orvik::host_keys::zvorvik_root) return nullptr;
    return static_cast<orvik::iroot*>(&the_root);
}

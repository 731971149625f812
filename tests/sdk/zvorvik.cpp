// A zvorvik.dll written from the SDK alone: its export `orvik`, declared by
// the SDK as orvik_root, answers host_keys::zvorvik_root with the root
// object, whose query_service hands out peer.h's configuration service. The
// same source builds with MinGW-w64 GCC and with clang for the Microsoft ABI
// without a C runtime.
#include "peer.h"

#include <orvik/host.h>

namespace {

class root final : public orvik::iroot {
public:
    void* query_service(const wchar_t* name, uint64_t interface_key, void*) override {
        if (name == nullptr || !sdk_peer::same(name, orvik::configuration_service_name)) return nullptr;
        if (interface_key != orvik::host_keys::configuration) return nullptr;
        // Made on first use and never freed: modules never release it.
        if (configuration_ == nullptr) {
            sdk_peer::settings* made = new sdk_peer::settings;
            if (!made->load()) {
                delete made;
                return nullptr;
            }
            configuration_ = made;
        }
        return configuration_;
    }

private:
    orvik::iconfig* configuration_ = nullptr;
};

root* the_root = nullptr;

} // namespace

void* orvik_root(uint64_t key) {
    if (key != orvik::host_keys::zvorvik_root) return nullptr;
    if (the_root == nullptr) the_root = new root;
    return static_cast<orvik::iroot*>(the_root);
}

// istring_probe.dll: hands out the module's own orvik::istring, built by the
// module's compiler, to a program built for the Microsoft ABI, and counts the
// blocks of its heap, so that program can see what the string's destructor
// released.
#include "orvik/istring.h"
#include "common/runtime_unload.h"

#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

// The blocks handed out by this library's operator new and not yet deleted.
constexpr std::size_t tracked_capacity = 64;
void* live[tracked_capacity];
std::size_t live_count = 0;
// Deletes of a pointer this library never handed out (not freed).
std::size_t foreign_deletes = 0;

bool forget(void* block) noexcept {
    for (std::size_t i = 0; i < live_count; ++i) {
        if (live[i] == block) {
            live[i] = live[--live_count];
            return true;
        }
    }
    return false;
}

} // namespace

void* operator new(std::size_t size) {
    if (live_count == tracked_capacity) throw std::bad_alloc();
    void* block = std::malloc(size != 0 ? size : 1);
    if (block == nullptr) throw std::bad_alloc();
    live[live_count++] = block;
    return block;
}

void operator delete(void* block) noexcept {
    if (block == nullptr) return;
    if (forget(block))
        std::free(block);
    else
        ++foreign_deletes;
}

void operator delete(void* block, std::size_t) noexcept { ::operator delete(block); }

extern "C" {

// A new, empty string on this library's heap; null when memory runs out.
__declspec(dllexport) orvik::istring* zv_probe_new_istring() noexcept {
    try {
        return new orvik::istring;
    } catch (...) {
        return nullptr;
    }
}

// Constructs an empty string in the caller's storage of zv_probe_istring_size() bytes.
__declspec(dllexport) orvik::istring* zv_probe_place_istring(void* storage) noexcept {
    return new (storage) orvik::istring;
}

__declspec(dllexport) std::size_t zv_probe_istring_size() noexcept { return sizeof(orvik::istring); }
__declspec(dllexport) std::size_t zv_probe_live_blocks() noexcept { return live_count; }
__declspec(dllexport) std::size_t zv_probe_foreign_deletes() noexcept { return foreign_deletes; }

} // extern "C"

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    orvik::release_runtime_on_unload(reason, reserved);
    return TRUE;
}

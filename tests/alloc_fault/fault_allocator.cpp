// The counting allocator of zvzph_alloc_fault.dll. The build links the DLL
// with --wrap for malloc, calloc, realloc and free, so that every call of
// them from the module's objects and from the statically linked runtimes
// (operator new's own, the exception allocator's) comes here; operator new
// and delete are replaced below and go to the real functions directly, so
// that each allocation is counted once.
#define ZV_ALLOC_FAULT_API __declspec(dllexport)
#include "fault_allocator_control.h"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <new>

extern "C" {
void* __real_malloc(std::size_t size);
void* __real_calloc(std::size_t count, std::size_t size);
void* __real_realloc(void* block, std::size_t size);
void __real_free(void* block);
void* __wrap_malloc(std::size_t size);
void* __wrap_calloc(std::size_t count, std::size_t size);
void* __wrap_realloc(void* block, std::size_t size);
void __wrap_free(void* block);
}

namespace {

std::atomic<std::uint64_t> calls{0};
std::atomic<std::uint64_t> fail_at{0};
std::atomic<bool> hit{false};
std::atomic<std::int64_t> live{0};

// Counts one allocation call and answers whether it is the one to fail.
bool this_call_fails() noexcept {
    const std::uint64_t number = calls.fetch_add(1, std::memory_order_relaxed) + 1;
    if (number != fail_at.load(std::memory_order_relaxed)) return false;
    hit.store(true, std::memory_order_relaxed);
    return true;
}

void* counted(void* block) noexcept {
    if (block != nullptr) live.fetch_add(1, std::memory_order_relaxed);
    return block;
}

void release(void* block) noexcept {
    if (block == nullptr) return;
    live.fetch_sub(1, std::memory_order_relaxed);
    __real_free(block);
}

void* allocate(std::size_t size) noexcept {
    if (this_call_fails()) return nullptr;
    return counted(__real_malloc(size == 0 ? 1 : size));
}

} // namespace

extern "C" {

void zv_alloc_fault_arm(std::uint64_t armed_call) noexcept {
    hit.store(false, std::memory_order_relaxed);
    fail_at.store(armed_call, std::memory_order_relaxed);
    calls.store(0, std::memory_order_relaxed);
}

std::uint64_t zv_alloc_fault_calls() noexcept { return calls.load(std::memory_order_relaxed); }
int zv_alloc_fault_hit() noexcept { return hit.load(std::memory_order_relaxed) ? 1 : 0; }
std::int64_t zv_alloc_fault_live() noexcept { return live.load(std::memory_order_relaxed); }

void* __wrap_malloc(std::size_t size) {
    if (this_call_fails()) {
        errno = ENOMEM;
        return nullptr;
    }
    return counted(__real_malloc(size));
}

void* __wrap_calloc(std::size_t count, std::size_t size) {
    if (this_call_fails()) {
        errno = ENOMEM;
        return nullptr;
    }
    return counted(__real_calloc(count, size));
}

void* __wrap_realloc(void* block, std::size_t size) {
    if (block == nullptr) return __wrap_malloc(size);
    if (size == 0) {
        release(block);
        return nullptr;
    }
    if (this_call_fails()) {
        errno = ENOMEM;
        return nullptr; // the block stays as it was
    }
    return __real_realloc(block, size);
}

void __wrap_free(void* block) { release(block); }

} // extern "C"

// The replaceable allocation functions; the array forms of the runtime call these.
void* operator new(std::size_t size) {
    void* const block = allocate(size);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void operator delete(void* block) noexcept { release(block); }
void operator delete(void* block, std::size_t) noexcept { release(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { release(block); }

// Registrations and answers of the stand-in host.
#include "host_services.h"

#include <atomic>

namespace zvhost {

namespace {

// Written while the module is attached (under the loader lock) and read by
// the host's thread afterwards.
std::atomic<void*> run_entry{nullptr};
// Separate from the host's own query: under host_keys::query, cradle hands out the host's
// function, while register_function stores the module's here.
std::atomic<void*> module_query{nullptr};
// A raw pointer that query hands out, so it must be cleared before the object is destroyed.
std::atomic<orvik::iconfig*> configuration_object{nullptr};

} // namespace

void* cradle(std::uint64_t key) noexcept {
    if (key == orvik::host_keys::registration) {
        // The typed variable makes the compiler check the signature before the cast to void*
        // erases it.
        const orvik::registration_fn function = &register_function;
        return reinterpret_cast<void*>(function);
    }
    if (key == orvik::host_keys::query) {
        const orvik::query_fn function = &query;
        return reinterpret_cast<void*>(function);
    }
    return nullptr;
}

// A later registration replaces an earlier one, and a null function clears it.
void register_function(std::uint64_t key, void* function) noexcept {
    if (key == orvik::host_keys::run_entry)
        run_entry.store(function);
    else if (key == orvik::host_keys::query)
        module_query.store(function);
}

void* query(std::uint64_t key) noexcept {
    if (key == orvik::host_keys::configuration) return configuration_object.load();
    return nullptr;
}

orvik::run_fn registered_run() noexcept { return reinterpret_cast<orvik::run_fn>(run_entry.load()); }

orvik::query_fn registered_query() noexcept { return reinterpret_cast<orvik::query_fn>(module_query.load()); }

void set_configuration(orvik::iconfig* configuration) noexcept { configuration_object.store(configuration); }

// Three separate stores, not one atomic step: a concurrent reader can see some cleared and others
// still set.
void reset() noexcept {
    run_entry.store(nullptr);
    module_query.store(nullptr);
    configuration_object.store(nullptr);
}

} // namespace zvhost

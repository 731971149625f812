// The stand-in host's side of the host contract: what its export zvcradle
// answers, the registrations a module makes through it, and the host's query
// function.
#pragma once

#include "orvik/host_contract.h"

#include <cstdint>

namespace zvhost {

// The answer of the export zvcradle: the registration function for
// host_keys::registration, the host's query function for host_keys::query,
// null for every other key.
[[nodiscard]] void* cradle(std::uint64_t key) noexcept;

// The registration function handed out by cradle(): keeps the function
// registered under host_keys::run_entry (the run entry) and under
// host_keys::query (the module's query function); other keys are ignored.
void register_function(std::uint64_t key, void* function) noexcept;

// The host's query function handed out by cradle(): the configuration object
// for host_keys::configuration (null when the host has none), null otherwise.
[[nodiscard]] void* query(std::uint64_t key) noexcept;

// What the module registered so far (null when nothing was).
[[nodiscard]] orvik::run_fn registered_run() noexcept;
[[nodiscard]] orvik::query_fn registered_query() noexcept;

// The configuration object that query() answers; not owned, null for none.
void set_configuration(orvik::iconfig* configuration) noexcept;

// Forgets the registrations and the configuration object.
void reset() noexcept;

} // namespace zvhost

// zvcheck machine: what a run of the module on this machine would read, and
// which of the four events each finding stops.
#pragma once

#include <optional>
#include <string>

namespace zvcheck {

struct machine_options {
    // The host executable whose folder holds qelvo.dll and zvorvik.dll.
    std::optional<std::wstring> host;
};

// Prints one line per finding and answers true when none of them stops an
// event. Reads the registry, the file system and the peers' export tables;
// loads only zvorvik.dll (for its logging settings); changes nothing.
[[nodiscard]] bool check_machine(const machine_options& options);

} // namespace zvcheck

// Long runs of many inputs cut into parts that run side by side, each a test
// of its own: part k of n takes the inputs k, k + n, k + 2n, ..., so the parts
// of a run together take each of its inputs exactly once, and the costly
// inputs, which tend to come in runs, are shared out among them.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace zvtest {

struct run_part {
    unsigned index = 0; // from 0
    unsigned count = 1;

    bool takes(std::uint64_t input) const noexcept { return input % count == index; }
    // "Part2of5": the suffix of the part's test name.
    std::string name() const { return "Part" + std::to_string(index + 1) + "of" + std::to_string(count); }
};

// The parts of a run cut into `count`, in order.
inline std::vector<run_part> run_parts(unsigned count) {
    std::vector<run_part> parts;
    for (unsigned index = 0; index < count; ++index) parts.push_back({index, count});
    return parts;
}

// The parameter as GoogleTest prints it, and so (testing::PrintToStringParamName)
// the part's test name.
inline void PrintTo(const run_part& part, std::ostream* out) { *out << part.name(); }

} // namespace zvtest

// Random report documents for the differential test: JSON texts shaped like
// IoC and IoR reports, built member by member from the keys, kinds, numbers and
// strings that the readers' rules turn on (repeated keys, wrong kinds, numbers
// at the 32-bit and double limits, escapes, nesting near the bound), so that
// most of them are reports and many elements sit at a rule's edge. Each text
// depends only on (seed, iteration).
#pragma once

#include <cstdint>
#include <string>

namespace report_generator {

enum class shape { ioc, ior, mixed };

[[nodiscard]] std::string generate(std::uint64_t seed, std::uint64_t iteration, shape kind);

} // namespace report_generator

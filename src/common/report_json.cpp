// The number rule of the scan-report readers.
#include "report_json.h"

#include <limits>

namespace orvik::report_json {

std::int32_t to_int32(double number) noexcept {
    constexpr std::int32_t out_of_range = std::numeric_limits<std::int32_t>::min();
    if (std::isnan(number)) return out_of_range;
    const double truncated = std::trunc(number);
    if (truncated < -2147483648.0 || truncated > 2147483647.0) return out_of_range;
    return static_cast<std::int32_t>(truncated);
}

} // namespace orvik::report_json

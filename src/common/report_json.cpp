// The number rule and the text buffer of the scan-report readers.
#include "common/report_json.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

namespace orvik::report_json {

std::int32_t to_int32(double number) noexcept {
    constexpr std::int32_t out_of_range = std::numeric_limits<std::int32_t>::min();
    if (std::isnan(number)) return out_of_range;
    const double truncated = std::trunc(number);
    if (truncated < -2147483648.0 || truncated > 2147483647.0) return out_of_range;
    return static_cast<std::int32_t>(truncated);
}

void text_buffer::grow() {
    const std::size_t capacity = capacity_ < 32 ? 64 : capacity_ * 2;
    std::unique_ptr<char[]> data(new char[capacity]);
    if (size_ != 0) std::memcpy(data.get(), data_.get(), size_);
    data_ = std::move(data);
    capacity_ = capacity;
}

} // namespace orvik::report_json

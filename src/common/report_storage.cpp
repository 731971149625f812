// Block storage of the scan reports.
#include "common/report_storage.h"

#include <algorithm>
#include <cstdint>

namespace orvik {

namespace {

// The first block is small, so that a report of a few threats stays small;
// each next block is twice the last, up to a size at which the cost of one
// allocation no longer shows.
constexpr std::size_t first_block = std::size_t{4} * 1024;
constexpr std::size_t largest_block = std::size_t{1024} * 1024;

} // namespace

void* report_storage::allocate_bytes(std::size_t size, std::size_t alignment) {
    // Alignments are powers of two: the padding is a mask, not a division.
    std::size_t padding = static_cast<std::size_t>(-reinterpret_cast<std::uintptr_t>(next_)) & (alignment - 1);
    if (left_ < padding || left_ - padding < size) {
        block_size_ = block_size_ == 0 ? first_block : std::min(largest_block, 2 * block_size_);
        // A request larger than a block gets a block of its own; operator new
        // aligns a block for any fundamental type.
        const std::size_t block = std::max(block_size_, size);
        blocks_.reserve(blocks_.size() + 1);
        blocks_.emplace_back(new std::byte[block]);
        next_ = blocks_.back().get();
        left_ = block;
        padding = 0;
    }
    std::byte* room = next_ + padding;
    next_ = room + size;
    left_ -= padding + size;
    return room;
}

} // namespace orvik

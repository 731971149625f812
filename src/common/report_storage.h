// Memory that a scan report's texts live in: blocks filled in order and freed
// all at once with the report. A report of many small texts costs a few
// allocations instead of one per text, and what is stored never moves, so the
// report can hand out views of it and be moved without copying it.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace orvik {

class report_storage {
public:
    report_storage() = default;
    // A moved-from storage is empty and can be used again.
    report_storage(report_storage&& other) noexcept
        : blocks_(std::move(other.blocks_)), next_(std::exchange(other.next_, nullptr)),
          left_(std::exchange(other.left_, 0)), block_size_(std::exchange(other.block_size_, 0)) {
        other.blocks_.clear();
    }
    report_storage& operator=(report_storage&& other) noexcept {
        if (this != &other) {
            blocks_ = std::move(other.blocks_);
            other.blocks_.clear();
            next_ = std::exchange(other.next_, nullptr);
            left_ = std::exchange(other.left_, 0);
            block_size_ = std::exchange(other.block_size_, 0);
        }
        return *this;
    }
    report_storage(const report_storage&) = delete;
    report_storage& operator=(const report_storage&) = delete;

    // Room for `count` objects of T, uninitialised, for as long as the
    // storage lives; never null (std::bad_alloc when memory runs out).
    template <typename T>
    [[nodiscard]] T* allocate(std::size_t count) {
        static_assert(std::is_trivially_destructible_v<T>, "the storage runs no destructors");
        if (count > max_bytes / sizeof(T)) throw std::bad_alloc();
        return static_cast<T*>(allocate_bytes(count * sizeof(T), alignof(T)));
    }

private:
    static constexpr std::size_t max_bytes = static_cast<std::size_t>(-1) / 2;

    void* allocate_bytes(std::size_t size, std::size_t alignment);

    std::vector<std::unique_ptr<std::byte[]>> blocks_;
    std::byte* next_ = nullptr; // free room of the last block
    std::size_t left_ = 0;
    std::size_t block_size_ = 0; // planned size of the last block
};

} // namespace orvik

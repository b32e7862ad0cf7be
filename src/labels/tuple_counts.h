#pragma once

// How many items have each tuple of label numbers, the tuples kept in the
// order first seen.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace velmara {

class TupleCounts {
public:
    explicit TupleCounts(std::size_t width);

    std::size_t width() const { return width_; }
    std::size_t size() const { return counts_.size(); }
    const std::uint32_t* key(std::size_t entry) const { return &keys_[entry * width_]; }
    std::int64_t count(std::size_t entry) const { return counts_[entry]; }

    // Counts one item of this tuple (width() numbers).
    void add(const std::uint32_t* key);

    // Stops telling tuples apart by this place: tuples that differ only
    // there are merged, each where the first of them was.
    void drop(std::size_t place);

private:
    void add(const std::uint32_t* key, std::int64_t count);
    std::size_t slot_of(const std::uint32_t* key) const;
    void grow();

    std::size_t width_;
    std::vector<std::uint32_t> keys_;  // width_ numbers per tuple
    std::vector<std::int64_t> counts_;
    std::vector<std::size_t> slots_;   // a tuple's index + 1, 0 for none; a power of two long
};

}  // namespace velmara

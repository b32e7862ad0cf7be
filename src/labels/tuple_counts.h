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

    // Counts one item of this tuple (width() numbers), and returns its index.
    std::size_t add(const std::uint32_t* key) {
        const std::size_t slot = slot_of(key);
        const std::size_t entry = slots_[slot] != 0 ? slots_[slot] - 1 : insert(slot, key, 0);
        ++counts_[entry];
        return entry;
    }

    // Counts one more item of the tuple of this index.
    void add_to(std::size_t entry) { ++counts_[entry]; }

    // Stops telling tuples apart by this place: tuples that differ only
    // there are merged, each where the first of them was.
    void drop(std::size_t place);

private:
    void add(const std::uint32_t* key, std::int64_t count);
    // Puts a new tuple in this empty slot; returns its index.
    std::size_t insert(std::size_t slot, const std::uint32_t* key, std::int64_t count);
    void grow();

    // The slot of the tuple, or the empty slot where it goes.
    std::size_t slot_of(const std::uint32_t* key) const {
        std::uint64_t hash = 0x243F6A8885A308D3ULL;
        for (std::size_t place = 0; place < width_; ++place) {
            hash = (hash ^ key[place]) * 0x9E3779B97F4A7C15ULL;
        }
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t slot = (hash ^ (hash >> 29)) & mask;; slot = (slot + 1) & mask) {
            if (slots_[slot] == 0 || same(key, &keys_[(slots_[slot] - 1) * width_])) {
                return slot;
            }
        }
    }
    bool same(const std::uint32_t* key, const std::uint32_t* other) const {
        for (std::size_t place = 0; place < width_; ++place) {
            if (key[place] != other[place]) {
                return false;
            }
        }
        return true;
    }

    std::size_t width_;
    std::vector<std::uint32_t> keys_;  // width_ numbers per tuple
    std::vector<std::int64_t> counts_;
    std::vector<std::size_t> slots_;   // a tuple's index + 1, 0 for none; a power of two long
};

}  // namespace velmara

/*
 * Stores tuples and counts in the order first seen, with a hash table of slots that refer to them
 * by index. Growing rebuilds only the slots, so indexes returned by add stay valid; drop renumbers
 * the tuples and ends them.
 */
#include "labels/tuple_counts.h"

#include <algorithm>

namespace velmara {

TupleCounts::TupleCounts(std::size_t width) : width_(width), slots_(64, 0) {}

void TupleCounts::add(const std::uint32_t* key, std::int64_t count) {
    const std::size_t slot = slot_of(key);
    if (slots_[slot] != 0) {
        counts_[slots_[slot] - 1] += count;
    } else {
        insert(slot, key, count);
    }
}

std::size_t TupleCounts::insert(std::size_t slot, const std::uint32_t* key, std::int64_t count) {
    keys_.insert(keys_.end(), key, key + width_);
    counts_.push_back(count);
    slots_[slot] = counts_.size();
    // Keeping at least half the slots empty ensures that the probing in slot_of ends.
    if (2 * counts_.size() > slots_.size()) {
        grow();
    }
    return counts_.size() - 1;
}

void TupleCounts::grow() {
    slots_.assign(2 * slots_.size(), 0);
    for (std::size_t entry = 0; entry < counts_.size(); ++entry) {
        slots_[slot_of(key(entry))] = entry + 1;
    }
}

void TupleCounts::drop(std::size_t place) {
    TupleCounts merged(width_ - 1);
    std::vector<std::uint32_t> shorter(width_ - 1);
    for (std::size_t entry = 0; entry < size(); ++entry) {
        const std::uint32_t* full = key(entry);
        // Dropping place 1 of (4, 7, 2) and (4, 9, 2) gives (4, 2) twice, so add sums their
        // counts.
        std::copy(full, full + place, shorter.begin());
        std::copy(full + place + 1, full + width_, shorter.begin() + static_cast<long>(place));
        merged.add(shorter.data(), count(entry));
    }
    *this = std::move(merged);
}

}  // namespace velmara

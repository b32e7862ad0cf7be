#include "labels/tuple_counts.h"

#include <algorithm>

namespace velmara {

namespace {

std::uint64_t hash_of(const std::uint32_t* key, std::size_t width) {
    std::uint64_t hash = 0x243F6A8885A308D3ULL;
    for (std::size_t place = 0; place < width; ++place) {
        hash = (hash ^ key[place]) * 0x9E3779B97F4A7C15ULL;
    }
    return hash ^ (hash >> 29);
}

}  // namespace

TupleCounts::TupleCounts(std::size_t width) : width_(width), slots_(64, 0) {}

std::size_t TupleCounts::slot_of(const std::uint32_t* key) const {
    const std::size_t mask = slots_.size() - 1;
    std::size_t slot = hash_of(key, width_) & mask;
    while (slots_[slot] != 0 &&
           !std::equal(key, key + width_, &keys_[(slots_[slot] - 1) * width_])) {
        slot = (slot + 1) & mask;
    }
    return slot;
}

void TupleCounts::add(const std::uint32_t* key) { add(key, 1); }

void TupleCounts::add(const std::uint32_t* key, std::int64_t count) {
    const std::size_t slot = slot_of(key);
    if (slots_[slot] != 0) {
        counts_[slots_[slot] - 1] += count;
        return;
    }
    keys_.insert(keys_.end(), key, key + width_);
    counts_.push_back(count);
    slots_[slot] = counts_.size();
    if (2 * counts_.size() > slots_.size()) {
        grow();
    }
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
        std::copy(full, full + place, shorter.begin());
        std::copy(full + place + 1, full + width_, shorter.begin() + static_cast<long>(place));
        merged.add(shorter.data(), count(entry));
    }
    *this = std::move(merged);
}

}  // namespace velmara

#pragma once

// Two holders of the pool 0 ... n - 1 of a Fisher-Yates sample, with the
// same get and set: every entry listed, for samples of a large share of n,
// or only the entries that differ from their slot number, for the rest.

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>
#include <vector>

namespace velmara {

// Every slot's entry, filled with 0 ... n - 1.
class ListedEntries {
public:
    explicit ListedEntries(std::uint64_t n) : entries_(n) {
        for (std::uint64_t i = 0; i < n; ++i) entries_[i] = i;
    }
    // The memory a pool of n entries holds.
    static double bytes(std::uint64_t n) { return static_cast<double>(n) * sizeof(std::uint64_t); }
    std::uint64_t get(std::uint64_t slot) const { return entries_[slot]; }
    void set(std::uint64_t slot, std::uint64_t value) { entries_[slot] = value; }

private:
    std::vector<std::uint64_t> entries_;
};

// The entries that differ from their slot number, in an open-addressing
// table sized by the number of writes, not by n.
class DisplacedEntries {
public:
    // Room for max_writes distinct slots at a load of at most one half.
    explicit DisplacedEntries(std::uint64_t max_writes)
        : table_(table_size(max_writes)), shift_(64 - std::countr_zero(table_.size())) {}
    // The memory a table for max_writes slots holds.
    static double bytes(std::uint64_t max_writes) {
        return static_cast<double>(table_size(max_writes)) * sizeof(Entry);
    }

    // The entry of slot: the value last written there, else slot itself.
    std::uint64_t get(std::uint64_t slot) const {
        for (std::size_t i = home(slot);; i = next(i)) {
            if (table_[i].slot == slot) return table_[i].value;
            if (table_[i].slot == kEmpty) return slot;
        }
    }

    void set(std::uint64_t slot, std::uint64_t value) {
        std::size_t i = home(slot);
        while (table_[i].slot != slot && table_[i].slot != kEmpty) i = next(i);
        table_[i] = {slot, value};
    }

private:
    struct Entry {
        std::uint64_t slot = kEmpty;
        std::uint64_t value = 0;
    };
    // Pool slots are below n <= 2^64 - 1, so the largest value marks a free entry.
    static constexpr std::uint64_t kEmpty = std::numeric_limits<std::uint64_t>::max();
    // Larger requests still size the table beyond what a vector can hold, so
    // its construction fails with std::length_error instead of overflowing.
    static constexpr std::uint64_t kMaxWrites = std::uint64_t{1} << 61;

    static std::uint64_t table_size(std::uint64_t max_writes) {
        return std::bit_ceil(std::max<std::uint64_t>(std::min(max_writes, kMaxWrites), 8) * 2);
    }

    std::size_t home(std::uint64_t slot) const {
        return static_cast<std::size_t>((slot * 0x9E3779B97F4A7C15ULL) >> shift_);
    }
    std::size_t next(std::size_t i) const { return (i + 1) & (table_.size() - 1); }

    std::vector<Entry> table_;
    int shift_;
};

}  // namespace velmara

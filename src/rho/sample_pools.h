#pragma once

// Two holders of the pool 0 ... n - 1 of a Fisher-Yates sample, with the
// same get and exchange: every entry listed, for samples of a large share of n,
// or only the entries that differ from their slot number, for the rest.

#include <algorithm>
#include <bit>
#include <cstdint>
#include <utility>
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
    // The entry of slot, which value replaces.
    std::uint64_t exchange(std::uint64_t slot, std::uint64_t value) {
        return std::exchange(entries_[slot], value);
    }

private:
    std::vector<std::uint64_t> entries_;
};

// The entries that differ from their slot number, in an open-addressing
// table sized by the number of writes, not by n.
class DisplacedEntries {
public:
    // Room for max_writes distinct slots at a load of at most one half.
    explicit DisplacedEntries(std::uint64_t max_writes)
        : keys_(table_size(max_writes)),
          values_(keys_.size()),
          shift_(64 - std::countr_zero(keys_.size())) {}
    // The memory a table for max_writes slots holds.
    static double bytes(std::uint64_t max_writes) {
        return static_cast<double>(table_size(max_writes)) * 2 * sizeof(std::uint64_t);
    }

    // The entry of slot: the value last written there, else slot itself.
    std::uint64_t get(std::uint64_t slot) const {
        const std::uint64_t key = slot + 1;
        for (std::size_t i = home(key);; i = next(i)) {
            if (keys_[i] == key) return values_[i];
            if (keys_[i] == kEmpty) return slot;
        }
    }

    // The entry of slot (as get gives it), which value replaces: one probe.
    std::uint64_t exchange(std::uint64_t slot, std::uint64_t value) {
        const std::uint64_t key = slot + 1;
        std::size_t i = home(key);
        while (keys_[i] != key && keys_[i] != kEmpty) i = next(i);
        if (keys_[i] == kEmpty) {
            keys_[i] = key;
            values_[i] = value;
            return slot;
        }
        return std::exchange(values_[i], value);
    }

private:
    // An entry's key is its slot + 1, so that the zeros a new table is
    // filled with (a plain memset) mark free entries: slots are below
    // n <= 2^64 - 1.
    static constexpr std::uint64_t kEmpty = 0;
    // Larger requests still size the table beyond what a vector can hold, so
    // its construction fails with std::length_error instead of overflowing.
    static constexpr std::uint64_t kMaxWrites = std::uint64_t{1} << 61;

    static std::uint64_t table_size(std::uint64_t max_writes) {
        return std::bit_ceil(std::max<std::uint64_t>(std::min(max_writes, kMaxWrites), 8) * 2);
    }

    std::size_t home(std::uint64_t key) const {
        return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ULL) >> shift_);
    }
    std::size_t next(std::size_t i) const { return (i + 1) & (keys_.size() - 1); }

    std::vector<std::uint64_t> keys_;
    std::vector<std::uint64_t> values_;
    int shift_;
};

}  // namespace velmara

#pragma once

// The bootstrap's seeded engine and its draws of item numbers: every draw of
// the bootstrap goes through uniform_int and these functions.

#include <cstdint>
#include <span>
#include <vector>

#include "random/primitives.h"

namespace velmara {

inline constexpr std::uint32_t kBootstrapSeed = 42;

inline Engine32 make_bootstrap_engine() { return Engine32(kBootstrapSeed); }

// The first k entries of the sequence 0, 1, ..., n - 1 after it has been
// shuffled in place, drawn afresh on every call of draw (k <= n).
//
// The shuffle: for n >= 65536, each i = 1, ..., n - 1 in turn is swapped
// with position uniform_int(0, i). Below that, one draw places two
// elements: for even n, position 1 is first swapped with uniform_int(0, 1);
// then for each remaining pair (i, i + 1), x = uniform_int(0, (i+1)(i+2) - 1)
// swaps i with x / (i + 2) and then i + 1 with x % (i + 2).
//
// Only the k kept places are stored. Every swap exchanges a position p with
// a position q <= p while p still holds its starting value p, so a swap with
// p beyond the kept places just writes p into place q. The divisions by
// i + 2 go through reciprocals computed once for all rounds.
class ShuffledPrefix {
public:
    ShuffledPrefix(std::uint32_t n, std::size_t k);

    // Consumes the draws of the whole shuffle of n items (n - 1 calls of
    // uniform_int for n >= 65536, n / 2 rounded down below), whatever k is;
    // an empty sequence consumes none. The result stays valid until the
    // next call.
    std::span<const std::uint32_t> draw(Engine32& engine);

private:
    // x / d and x % d for every 32-bit x, from m = floor((2^64 - 1) / d) + 1.
    struct Divisor {
        std::uint64_t m;
        std::uint32_t d;
    };

    std::uint32_t n_;
    std::size_t k_;
    std::vector<std::uint32_t> places_;  // the k kept places, then one discard place
    std::vector<Divisor> pair_divisors_;  // i + 2 for each pair (i, i + 1), n < 65536
};

}  // namespace velmara

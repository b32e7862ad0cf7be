#pragma once

// The random stream of one rho call and the primitives that turn its 64-bit
// outputs into reals, indices, samples and category labels. Every draw of the
// simulation goes through these functions; each states how many engine
// outputs it consumes, because results are reproduced draw for draw.

#include <cstdint>
#include <random>
#include <vector>

namespace velmara {

// MT19937-64 with its standard single-seed initialisation; seeding consumes
// no output.
using RhoEngine = std::mt19937_64;

// A multiple of 2^-53 in [2^-53, 1 - 2^-53] from the top 53 bits of one
// output. Consumes one output per try; a try fails only when those bits are
// all zero.
double draw_unit(RhoEngine& engine);

// Uniform on 0 ... n - 1 by rejection of the top bit_width(n - 1) bits.
// Consumes no output for n <= 1 (returns 0), else one output per try.
std::uint64_t draw_index(RhoEngine& engine, std::uint64_t n);

// k distinct values of 0 ... n - 1 in draw order: a Fisher-Yates pass over
// the virtual pool 0 ... n - 1 that swaps the last live entry into each drawn
// slot. Consumes the outputs of k draw_index calls of sizes n, n - 1, ...
// (the last of a full sample takes none). Only displaced entries are stored,
// so time and memory are O(k) whatever n is.
// Throws std::invalid_argument when n < k.
std::vector<std::uint64_t> sample_indices(std::uint64_t n, std::uint64_t k, RhoEngine& engine);

// The bytes that sample_indices(n, k, ...) allocates, for k <= n.
double sample_indices_bytes(std::uint64_t n, std::uint64_t k);

// Uniform integer in 0 ... b from one draw_unit. Throws std::logic_error when
// b < 0.
std::int32_t randi(std::int32_t b, RhoEngine& engine);

// The failure of randi, also raised where a request for too many draws is
// found before any draw is made.
[[noreturn]] void fail_randi_parameters();

// k labels 0 ... 3 drawn one after another without replacement from an urn
// holding counts[i] items of label i (missing entries count as 0); counts is
// padded to four entries and left reduced by the labels drawn. Consumes one
// randi per label; the draw after the urn is empty fails with randi's error.
// Throws std::invalid_argument when the counts do not sum to a 32-bit total.
std::vector<std::uint8_t> draw_categories(std::vector<std::int32_t>& counts, std::int32_t k,
                                          RhoEngine& engine);

}  // namespace velmara

#pragma once

// The samples and category labels that the rho simulation draws, from the
// primitives of random/primitives.h. Each states how many engine outputs it
// consumes, because results are reproduced draw for draw.

#include <cstdint>
#include <vector>

#include "random/primitives.h"

namespace velmara {

// k distinct values of 0 ... n - 1 in draw order: a Fisher-Yates pass over
// the virtual pool 0 ... n - 1 that swaps the last live entry into each drawn
// slot. Consumes the outputs of k draw_index calls of sizes n, n - 1, ...
// (the last of a full sample takes none). Only displaced entries are stored,
// so time and memory are O(k) whatever n is.
// Throws std::invalid_argument when n < k.
std::vector<std::uint64_t> sample_indices(std::uint64_t n, std::uint64_t k, Engine64& engine);

// The bytes that sample_indices(n, k, ...) allocates, for k <= n.
double sample_indices_bytes(std::uint64_t n, std::uint64_t k);

// k labels 0 ... 3 drawn one after another without replacement from an urn
// holding counts[i] items of label i (missing entries count as 0); counts is
// padded to four entries and left reduced by the labels drawn. Consumes one
// randi per label; the draw after the urn is empty fails with randi's error.
// Throws std::invalid_argument when the counts do not sum to a 32-bit total.
std::vector<std::uint8_t> draw_categories(std::vector<std::int32_t>& counts, std::int32_t k,
                                          Engine64& engine);

}  // namespace velmara

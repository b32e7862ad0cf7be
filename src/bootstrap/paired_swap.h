#pragma once

// The paired permutation test of two codings of the same items against one
// reference. With no difference between the coders, the two labels of an
// item are exchangeable: swapping them on any set of items leaves the
// distribution of the joint table unchanged. Only items the two codings
// label differently change under a swap, and a metric of either coding
// depends only on how many of them coding a labels positive among the
// reference positives (x1 of m1) and among the reference negatives (x0 of
// m0). Under the swaps these are independent Binomial(m1, 1/2) and
// Binomial(m0, 1/2) counts, so the test needs no list of items.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "bootstrap/multinomial.h"

namespace velmara {

// Grids of (m1 + 1)(m0 + 1) swap counts up to this size are summed exactly.
inline constexpr std::int64_t kExactSwapPoints = std::int64_t{1} << 20;

struct SwapTest {
    double pvalue;         // NaN when the metric is undefined for either coding
    bool exact;            // summed over every swap count, else Monte Carlo
    std::int64_t n_draws;  // Monte Carlo draws that define the metric (0 when exact)
};

// The two-sided p-value of the difference a - b of metric `index` (in report
// order): the probability under the swaps of a difference at least as far
// from 0 as the observed one (within 1e-12 of it by rounding counting as
// equal), among the swaps that define the metric for both codings. Exact
// when the grid holds at most kExactSwapPoints points; otherwise (k + 1) /
// (B + 1) from n_draws draws of mt19937_64 seeded with seed, k of the B
// draws that define the metric as far out. Charges its work to the current
// call and stops when asked. Throws std::invalid_argument
// "<routine>: ..." for invalid cells, an unknown metric or n_draws < 1.
SwapTest paired_swap_test(std::string_view routine, const JointCells& joint, std::size_t index,
                          std::int32_t n_draws, std::uint64_t seed);

}  // namespace velmara

#pragma once

// The lower-tail sum as defined, term by term over every index: the
// reference that the fast phyper must equal bit for bit. The intervals and
// planners take it as their LowerTail (inference/internal.h) to give their
// own reference forms.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "inference/hypergeometric.h"

namespace velmara::plain {

inline double phyper(std::int32_t q, std::int32_t K, std::int32_t N_minus_K, std::int32_t n) {
    const std::int64_t population = std::int64_t{K} + N_minus_K;
    if (q < 0 || K < 0 || N_minus_K < 0 || population < n) {
        return 0.0;
    }
    const double total = log_choose(population, n);
    const std::int64_t lo = std::max<std::int64_t>(0, std::int64_t{n} - N_minus_K);
    const std::int64_t hi = std::min<std::int64_t>(q, std::min(K, n));
    double sum = 0.0;
    for (std::int64_t i = lo; i <= hi; ++i) {
        sum += std::exp((log_choose(N_minus_K, n - i) + log_choose(K, i)) - total);
    }
    return sum > 1.0 ? 1.0 : sum;
}

}  // namespace velmara::plain

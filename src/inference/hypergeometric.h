#pragma once

// Exact hypergeometric probabilities and the interval of a population
// proportion from a sample drawn without replacement.

#include <cstdint>

namespace velmara {

// Lower bound, observed share and upper bound of the proportion of
// positives in a finite population.
struct ValueInterval {
    double lower;
    double mean;
    double upper;
};

// Natural logarithm of the binomial coefficient C(a, b); -1e300 stands for
// the logarithm of zero when b < 0 or b > a. Counts are 64-bit so that the
// population K + N_minus_K of two 32-bit counts is taken as it is.
double log_choose(std::int64_t a, std::int64_t b);

// P(X <= q) for X the number of marked items among n drawn without
// replacement from K marked and N_minus_K unmarked items: the ascending sum
// of the probabilities of X = max(0, n - N_minus_K) .. min(q, K, n), capped
// at 1.0. Arguments outside the domain give 0.0. A long sum computes its
// terms on up to num_threads() threads (thread_count.h) and adds them in
// this order on the calling thread, so its result is the same for any
// number of threads.
double phyper(std::int32_t q, std::int32_t K, std::int32_t N_minus_K, std::int32_t n);

// Two-sided interval at level alpha for the proportion of positives in a
// population of N items when n_pos of a sample of n are positive. Throws
// std::domain_error unless 0 <= n_pos <= n <= N and 0 < alpha < 1 (a NaN
// alpha is accepted). The sample counts are 64-bit so that a sum of two
// 32-bit counts reaches this check unchanged. The sums of the bisections
// share the log factorials they have in common, and a comparison of a tail
// with the level that bounds on the tail settle (from ratios and then from
// terms) needs no sum; a sum ends once it settles its comparison.
ValueInterval hyper_range(std::int64_t n_pos, std::int64_t n, std::int32_t N, double alpha);

}  // namespace velmara

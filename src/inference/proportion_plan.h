#pragma once

// Acceptance checks of a finite population: a sample of n items passes when
// at most allowed_errors of them are erroneous.

#include <cstdint>

#include "inference/hypergeometric.h"

namespace velmara {

// An acceptance check: its sample size, its power against the alternative
// proportion, and n / power. n is -1 (power and cost 0.0) for invalid input.
struct SamplePlan {
    std::int32_t n;
    double power;
    double cost;
};

// The plan that reports invalid input.
inline constexpr SamplePlan kInvalidPlan{-1, 0.0, 0.0};

// The smallest sample whose pass probability is at most alpha when exactly
// the proportion x0 of the N items is correct (ceil(N * x0) items, a product
// within rounding of a whole number taken as that number), with its
// power at x1 (taken as (x0 + 1) / 2 unless x0 < x1 < 1). Never throws:
// invalid input, and a population at x0 whose wrong items allowed_errors
// covers (no check fits), give the plan {-1, 0.0, 0.0}.
SamplePlan ps_proportion(double x0, double x1, std::int32_t N, std::int32_t allowed_errors,
                         double alpha);

// The proportion of correct items that a passed check of n items shows, or
// -1.0 for invalid input: K / N for the largest K at which the check passes
// with probability at most alpha, so a passed check shows more than K / N.
double ps_est_proportion(std::int32_t n, std::int32_t N, std::int32_t allowed_errors, double alpha);

}  // namespace velmara

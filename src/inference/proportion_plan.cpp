#include "inference/proportion_plan.h"

#include <cfloat>
#include <cmath>

#include "inference/internal.h"
#include "inference/plan_limits.h"
#include "metrics/counts.h"

namespace velmara {
namespace {

// P(more than allowed_errors of a sample are erroneous) when `correct` of the
// N items are correct.
double failure_probability(LowerTail tail, std::int32_t correct, std::int32_t N,
                           std::int32_t sample, std::int32_t allowed_errors) {
    return tail(most_correct_failing(sample, allowed_errors), correct, N - correct, sample);
}

// Whether alpha stands in `relation` to the pass probability of a sample,
// 1 - failure_probability(...), as that probability makes it. With phyper
// the short tail of errors usually settles it without the sum.
bool alpha_compares(LowerTail tail, double alpha, TailRelation relation, std::int32_t correct,
                    std::int32_t N, std::int32_t sample, std::int32_t allowed_errors,
                    TailComparisons* comparisons) {
    const std::int32_t q = most_correct_failing(sample, allowed_errors);
    if (tail == phyper) {
        if (comparisons != nullptr) {
            return (*comparisons)(alpha, relation, q, correct, N - correct);
        }
        return TailComparisons(N, sample, false)(alpha, relation, q, correct, N - correct);
    }
    return relation_holds(alpha, relation, tail(q, correct, N - correct, sample));
}

// Whether a sample passes with probability above alpha.
bool passes_too_often(LowerTail tail, double alpha, std::int32_t correct, std::int32_t N,
                      std::int32_t sample, std::int32_t allowed_errors) {
    return alpha_compares(tail, alpha, TailRelation::level_below_complement, correct, N, sample,
                          allowed_errors, nullptr);
}

// The bisection of the sample-size search over (lo, hi]: the smallest size
// whose pass probability with K0 of the N items correct is at most alpha,
// given that lo's is above it. hi itself is never probed: it is the answer
// when every size probed below it passes too often.
std::int32_t smallest_sample(LowerTail tail, std::int32_t K0, std::int32_t N,
                             std::int32_t allowed_errors, double alpha, std::int32_t lo,
                             std::int32_t hi) {
    while (std::int64_t{hi} - lo > 1) {
        const std::int32_t mid = midpoint_up(lo, hi);
        if (passes_too_often(tail, alpha, K0, N, mid, allowed_errors)) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    return hi;
}

// The correct items of a population of N at the proportion x0: N * x0 rounded
// up, except that a product within rounding of a whole number is that number
// (0.55 * 100 is 55.00000000000001 in double, and means 55 items). For x0 in
// [0.5, 1) the count lies in [N / 2, N].
std::int32_t correct_at(double x0, std::int32_t N) {
    const double product = N * x0;
    const double nearest = std::round(product);
    if (std::abs(product - nearest) <= 2 * DBL_EPSILON * product) {
        return static_cast<std::int32_t>(nearest);
    }
    return static_cast<std::int32_t>(std::ceil(product));
}

}  // namespace

SamplePlan ps_proportion(double x0, double x1, std::int32_t N, std::int32_t allowed_errors,
                         double alpha, LowerTail tail) {
    // A NaN x0 would reach the count conversions below: it is invalid input.
    if (alpha_outside_plan_range(alpha) || x0 < 0.5 || x0 >= 1.0 || std::isnan(x0)) {
        return kInvalidPlan;
    }
    N = planned_population(N);
    const std::int32_t K0 = correct_at(x0, N);
    // The population at x0 holds N - K0 wrong items. When allowed_errors
    // covers them all, every sample passes; otherwise the whole population
    // never does, so some n up to N fits.
    if (N - K0 <= allowed_errors && allowed_errors > 0) {
        return kInvalidPlan;
    }
    // No wrong item at x0 and none allowed: only the whole population, with
    // every item correct, shows more than x0.
    if (K0 == N) {
        return {N, 1.0, 1.0};
    }

    // A sample of allowed_errors items always passes. The first search ends
    // at K0, which it does not probe; when a sample of K0 items still passes
    // too often, the smallest fitting size lies in (K0, N].
    std::int32_t n = smallest_sample(tail, K0, N, allowed_errors, alpha, allowed_errors, K0);
    if (n == K0 && passes_too_often(tail, alpha, K0, N, K0, allowed_errors)) {
        n = smallest_sample(tail, K0, N, allowed_errors, alpha, K0, N);
    }

    // Also replaces a NaN x1, which would otherwise reach the count below.
    x1 = power_point(x0, x1);
    const auto K1 = static_cast<std::int32_t>(x1 * N);  // x1 in (x0, 1): within [0, N]
    const double power = 1 - failure_probability(tail, K1, N, n, allowed_errors);
    return {n, power, n / power};
}

double ps_est_proportion(std::int32_t n, std::int32_t N, std::int32_t allowed_errors, double alpha,
                         LowerTail tail) {
    if (alpha_outside_plan_range(alpha) || allowed_errors >= n) {
        return -1.0;
    }
    N = planned_population(N);
    if (n <= 0 || N <= n) {
        return -1.0;
    }
    // The largest count of correct items at which the check passes with
    // probability at most alpha: a passed check shows more correct items
    // than that. lo keeps a count that passes at most that often, hi one that
    // passes more often (all N items correct always pass).
    TailComparisons comparisons(N, n, true);  // one sample size, the counts varying
    const auto passes_rarely_enough = [&](std::int32_t correct) {
        return alpha_compares(tail, alpha, TailRelation::level_at_least_complement, correct, N, n,
                              allowed_errors, &comparisons);
    };
    std::int32_t lo = 1;
    std::int32_t hi = N;
    while (hi - lo > 1) {
        const std::int32_t mid = midpoint_up(lo, hi);
        if (passes_rarely_enough(mid)) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    // The search never probes its lower end. With a single correct item the
    // check can pass only if allowed_errors is n - 1; when even that passes
    // too often (or alpha is NaN), the check shows no correct item at all.
    if (lo == 1 && !passes_rarely_enough(1)) {
        return 0.0;
    }
    return static_cast<double>(lo) / N;
}


SamplePlan ps_proportion(double x0, double x1, std::int32_t N, std::int32_t allowed_errors,
                         double alpha) {
    return ps_proportion(x0, x1, N, allowed_errors, alpha, phyper);
}

double ps_est_proportion(std::int32_t n, std::int32_t N, std::int32_t allowed_errors,
                         double alpha) {
    return ps_est_proportion(n, N, allowed_errors, alpha, phyper);
}

}  // namespace velmara

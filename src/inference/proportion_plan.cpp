#include "inference/proportion_plan.h"

#include <cmath>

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

}  // namespace

SamplePlan ps_proportion(double x0, double x1, std::int32_t N, std::int32_t allowed_errors,
                         double alpha, LowerTail tail) {
    // A NaN x0 would reach the count conversions below: it is invalid input.
    if (alpha_outside_plan_range(alpha) || x0 < 0.5 || x0 >= 1.0 || std::isnan(x0)) {
        return kInvalidPlan;
    }
    N = planned_population(N);
    // x0 in [0.5, 1): N * x0 lies in [N / 2, N], and so does its ceiling.
    const auto K0 = static_cast<std::int32_t>(std::ceil(N * x0));
    if (K0 == N) {
        return {N, 1.0, 1.0};
    }
    if (static_cast<std::int32_t>(K0 * (1 - x0)) <= allowed_errors) {
        return kInvalidPlan;
    }

    std::int32_t lo = allowed_errors;
    std::int32_t hi = K0;
    while (std::int64_t{hi} - lo > 1) {
        const std::int32_t mid = midpoint_up(lo, hi);
        const double p = failure_probability(tail, K0, N, mid, allowed_errors);
        if (1 - p > alpha) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    const std::int32_t n = hi;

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
    std::int32_t lo = 1;
    std::int32_t hi = N;
    double result = 0.0;
    while (hi - lo > 1) {
        const std::int32_t mid = midpoint_up(lo, hi);
        const double p = failure_probability(tail, mid, N, n, allowed_errors);
        result = static_cast<double>(mid) / N;
        if (alpha > 1 - p) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    return result;
}

}  // namespace velmara

#pragma once

// The limits that every acceptance-check planner puts on its arguments.

#include <algorithm>
#include <cstdint>
#include <limits>

namespace velmara {

// The error levels a planner accepts, both ends included.
inline constexpr double kLowestPlanAlpha = 0.001;
inline constexpr double kHighestPlanAlpha = 0.1;

// A population size of 0 or less stands for this many items.
inline constexpr std::int32_t kDefaultPopulation = 1000000;

// Whether a planner rejects alpha as outside [0.001, 0.1]. A NaN alpha
// compares false both ways and is not rejected.
constexpr bool alpha_outside_plan_range(double alpha) {
    return alpha < kLowestPlanAlpha || alpha > kHighestPlanAlpha;
}

// The population a planner works on when given the size N.
constexpr std::int32_t planned_population(std::int32_t N) {
    return N <= 0 ? kDefaultPopulation : N;
}

// The proportion at which a planner reports its power: x1 when x0 < x1 < 1,
// otherwise (x1 = 0 asks for it, and a NaN is replaced) halfway between x0 and 1.
constexpr double power_point(double x0, double x1) {
    return x1 > x0 && x1 < 1.0 ? x1 : 0.5 * (x0 + 1.0);
}

// A check of `sample` items fails when more than allowed_errors are wrong,
// that is when at most sample - 1 - allowed_errors are correct: that bound,
// formed in 64 bits and clamped to [-1, INT32_MAX]. A very negative
// allowed_errors puts it past the 32-bit range, where the tail is already
// the whole sum, as at INT32_MAX; below -1 the tail is 0 all the same.
constexpr std::int32_t most_correct_failing(std::int32_t sample, std::int32_t allowed_errors) {
    const std::int64_t most_correct = std::int64_t{sample} - 1 - allowed_errors;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        most_correct, -1, std::numeric_limits<std::int32_t>::max()));
}

}  // namespace velmara

#pragma once

// The limits that every acceptance-check planner puts on its arguments.

#include <cstdint>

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

}  // namespace velmara

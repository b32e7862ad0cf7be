#pragma once

// Standard error and percentile interval of one metric over the resamples.

#include <cstdint>
#include <vector>

namespace velmara {

// 0-based positions of the interval's ends among b sorted values.
struct PercentilePositions {
    std::int64_t lo;
    std::int64_t hi;
};

// lo = floor(a_half * b) raised to 0, hi = ceil((1 - a_half) * b) lowered
// to b - 1, with a_half = 0.5 * (1 - conf_level). Requires b >= 1. A NaN
// level, or one so low that lo would pass the last value (conf_level <= -1),
// fails with std::invalid_argument
// "bootstrap_metrics: invalid confidence level".
PercentilePositions percentile_positions(std::int64_t b, double conf_level);

// floor(low_share * b) and ceil(high_share * b), each clamped to [0, b - 1]:
// the positions of an interval whose tails hold the given shares (those of
// percentile_positions for the shares a_half and 1 - a_half). Requires
// b >= 1; a NaN share fails with std::invalid_argument
// "order_positions: invalid share".
PercentilePositions share_positions(std::int64_t b, double low_share, double high_share);

struct MetricSummary {
    double se;
    double ci_lo;
    double ci_hi;
};

// The sample standard deviation of values (sums taken in the given order,
// NaN for a single value) and the values at the two positions of their
// ascending order. Reorders values; requires positions valid for
// values.size() and values free of NaN and -0.0.
MetricSummary summarise(std::vector<double>& values, PercentilePositions positions);

}  // namespace velmara

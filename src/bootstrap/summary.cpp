#include "bootstrap/summary.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace velmara {

PercentilePositions percentile_positions(std::int64_t b, double conf_level) {
    const double count = static_cast<double>(b);
    const double a_half = 0.5 * (1 - conf_level);
    // Both ends are clamped as doubles, before any conversion, so that
    // infinite levels never reach an integer conversion.
    const double lo = std::floor(a_half * count);
    if (std::isnan(conf_level) || lo >= count) {
        throw std::invalid_argument("bootstrap_metrics: invalid confidence level");
    }
    return share_positions(b, a_half, 1 - a_half);
}

PercentilePositions share_positions(std::int64_t b, double low_share, double high_share) {
    if (std::isnan(low_share) || std::isnan(high_share)) {
        throw std::invalid_argument("order_positions: invalid share");
    }
    const double count = static_cast<double>(b);
    // Clamped as doubles, before any conversion, so that no share out of
    // range reaches an integer conversion.
    const auto clamp = [&](double position) {
        return position < 0 ? 0 : position > count - 1 ? b - 1
                                                        : static_cast<std::int64_t>(position);
    };
    return {clamp(std::floor(low_share * count)), clamp(std::ceil(high_share * count))};
}

MetricSummary summarise(std::vector<double>& values, PercentilePositions positions) {
    const double count = static_cast<double>(values.size());
    double sum = 0.0;
    for (const double value : values) {
        sum += value;
    }
    const double mean = sum / count;
    double squares = 0.0;
    for (const double value : values) {
        squares += (value - mean) * (value - mean);
    }
    const double se = std::sqrt(squares / (count - 1));

    // The two order statistics by selection rather than a full sort. Values
    // that compare equal are the same number here (metrics of counts are
    // never NaN or -0.0), so the picks equal those of a sorted copy.
    const auto lo = values.begin() + positions.lo;
    const auto hi = values.begin() + positions.hi;
    std::nth_element(values.begin(), lo, values.end());
    const double ci_lo = *lo;
    if (hi > lo) {
        std::nth_element(lo + 1, hi, values.end());
    } else if (hi < lo) {
        std::nth_element(values.begin(), hi, lo);
    }
    return {se, ci_lo, *hi};
}

}  // namespace velmara

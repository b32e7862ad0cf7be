#pragma once

#include <string_view>

#include "metrics/metric_set.h"

namespace velmara {

// What derive throws (std::domain_error) for a third value outside the range
// the first two leave it.
inline constexpr std::string_view kOutsideRangeMessage =
    "derive: target metric value outside valid range";

// The proportion matrix, as its metric set, at which three named metrics
// take the given values. Names may be canonical names or aliases; a value
// given as "FDR" is a false discovery rate. The third value is first
// checked against the feasible range that the first two leave it.
MetricSet derive(std::string_view name1, std::string_view name2, std::string_view name3,
                 double value1, double value2, double value3);

}  // namespace velmara

#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "metrics/metric_set.h"

namespace velmara {

inline constexpr std::string_view kOutsideRangeMessage =
    "derive: target metric value outside valid range";

// The third value lies outside the range the first two leave it.
class OutsideRange : public std::domain_error {
public:
    OutsideRange() : std::domain_error(std::string(kOutsideRangeMessage)) {}
};

// The proportion matrix, as its metric set, at which three named metrics
// take the given values. Names may be canonical names or aliases; a value
// given as "FDR" is a false discovery rate. The third value is first
// checked against the feasible range that the first two leave it.
MetricSet derive(std::string_view name1, std::string_view name2, std::string_view name3,
                 double value1, double value2, double value3);

}  // namespace velmara

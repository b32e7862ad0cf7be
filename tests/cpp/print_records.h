#pragma once

// How GoogleTest shows the core's records when a comparison of two fails:
// every field, with the digits that tell two doubles apart.

#include <iomanip>
#include <ostream>

#include "formulas/range.h"
#include "inference/metrics_range.h"
#include "metrics/metric_set.h"

namespace velmara {

inline void PrintTo(const ConfusionMatrix& cm, std::ostream* os) {
    *os << std::setprecision(17) << "{tp " << cm.tp << ", fp " << cm.fp << ", fn " << cm.fn << ", tn " << cm.tn << "}";
}

inline void PrintTo(const FeasibleRange& r, std::ostream* os) {
    *os << std::setprecision(17) << "[" << r.lowest << ", " << r.highest << "]";
}

inline void PrintTo(const MetricRange& r, std::ostream* os) {
    *os << std::setprecision(17) << r.metric << " " << r.lower << " < " << r.mean << " < " << r.upper;
}

}  // namespace velmara

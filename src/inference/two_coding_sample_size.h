#pragma once

// The total sample size at which the metric intervals of two codings,
// both scaled up by a common factor, overlap by less than a given share.

#include <cstdint>
#include <string_view>

#include "inference/hypergeometric.h"
#include "metrics/metric_set.h"

namespace velmara {

// Each cell replaced by floor(x * cell), in the order tp, fp, fn, tn.
ConfusionMatrix scale_matrix(const ConfusionMatrix& cm, double x);

struct MetricInterval {
    double low;
    double high;
};

// The metric between its values at the least and the most favourable rates
// that the hyper_range intervals of precision and FOR of the truncated cells
// allow, for a population of N items.
MetricInterval metric_interval(const ConfusionMatrix& cm, std::string_view metric, std::int32_t N,
                               double alpha);

// The total number of items, capped at N, at which the intervals of the
// metric for cm1 and cm2 overlap by less than d. Throws std::domain_error
// (hyper_range) for inadmissible counts or alpha, std::invalid_argument for
// an unknown metric or a count that has no 32-bit value. The four
// hyper_range calls of a scale run at once on up to num_threads() threads
// (thread_count.h), the threads beyond four shared among their sums; the
// result, and the failure, are those of the calls one after the other.
std::int32_t n_diff2(const ConfusionMatrix& cm1, const ConfusionMatrix& cm2,
                     std::string_view metric, std::int32_t N, double d, double alpha);

}  // namespace velmara

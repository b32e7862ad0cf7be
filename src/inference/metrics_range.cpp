/*
 * Turns the counts of a sample into hyper_range intervals for two shares, tp among tp + fp and tn
 * among fn + tn, then rebuilds the population metrics from their lower ends, means and upper ends.
 */
#include "inference/metrics_range.h"

#include "inference/internal.h"
#include "metrics/counts.h"
#include "metrics/metric_set.h"

namespace velmara {
namespace {

// Interval of the share of `hits` among `codes` items, both truncated.
ValueInterval share_interval(double hits, double codes, std::int32_t N, double alpha,
                             LowerTail tail) {
    // The sum is truncated after adding, not count by count: tp = 1.5 and fp = 1.5 give 1 hit
    // among 3 codes, not among 2.
    const std::int32_t hit_count = truncate_count(hits, "metrics_range");
    const std::int32_t code_count = truncate_count(codes, "metrics_range");
    return hyper_range(hit_count, code_count, N, alpha, tail);
}

}  // namespace

std::vector<MetricRange> metrics_range(double tp, double fp, double fn, double tn,
                                       std::int32_t N, double baserate, double alpha,
                                       LowerTail tail) {
    const ValueInterval P = share_interval(tp, tp + fp, N, alpha, tail);
    const ValueInterval Q = share_interval(tn, fn + tn, N, alpha, tail);
    // Both shares move together, lower end with lower end, and enter as their complements, the
    // error rates.
    const MetricSet low = derive_from_rates(baserate, 1 - P.lower, 1 - Q.lower);
    const MetricSet middle = derive_from_rates(baserate, 1 - P.mean, 1 - Q.mean);
    const MetricSet high = derive_from_rates(baserate, 1 - P.upper, 1 - Q.upper);
    // A complement reverses the order, so the ends swap: precision 0.7 to 0.9 gives FDR 0.1 to
    // 0.3.
    return {
        {"precision", P.lower, P.mean, P.upper},
        {"recall", low.recall, middle.recall, high.recall},
        {"accuracy", low.accuracy, middle.accuracy, high.accuracy},
        {"FDR", 1 - P.upper, 1 - P.mean, 1 - P.lower},
        {"FOR", 1 - Q.upper, 1 - Q.mean, 1 - Q.lower},
        {"kappa", low.kappa, middle.kappa, high.kappa},
    };
}



std::vector<MetricRange> metrics_range(double tp, double fp, double fn, double tn,
                                       std::int32_t N, double baserate, double alpha) {
    return metrics_range(tp, fp, fn, tn, N, baserate, alpha, phyper);
}

}  // namespace velmara

#pragma once

// Seeded bootstrap of a confusion matrix: standard errors and percentile
// intervals of its metrics over resamples of coded items.

#include <cstdint>
#include <string>
#include <vector>

#include "metrics/metric_set.h"

namespace velmara {

struct BootstrapStat {
    std::string metric;
    double se;
    double ci_lo;
    double ci_hi;
};

struct BootstrapResult {
    MetricSet original;
    std::vector<BootstrapStat> stats;
};

// Throws std::domain_error "bootstrap_metrics: invalid confusion matrix"
// unless every cell is at least 0 and the total is positive (NaN fails).
void check_bootstrap_matrix(const ConfusionMatrix& cm);

// Draws n_bootstrap resamples of n_sample items from the matrix's items,
// with replacement when n_set is 0 and without replacement otherwise (from
// a population rescaled to about n_set items when n_set > 0, with n_sample
// capped at its size), and reports one row per metric name (the default
// bootstrap_metric_names() when metrics is empty). All draws come from one
// engine seeded with 42, so equal arguments give equal results.
BootstrapResult bootstrap_metrics(const ConfusionMatrix& cm, std::int32_t n_sample,
                                  const std::vector<std::string>& metrics, std::int32_t n_set,
                                  std::int32_t n_bootstrap, double conf_level);

}  // namespace velmara

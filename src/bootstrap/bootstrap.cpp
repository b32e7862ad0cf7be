/*
 * Validates a confusion matrix, computes its metrics once as given, then resamples it and reduces
 * each metric's resampled values to a standard error and an interval. The matrix and the number of
 * rounds are checked before any resampling, and the percentile positions are worked out once and
 * shared by all metrics.
 */
#include "bootstrap/bootstrap.h"

#include <stdexcept>

#include "bootstrap/resample.h"
#include "bootstrap/summary.h"
#include "metrics/metric_names.h"

namespace velmara {

void check_bootstrap_matrix(const ConfusionMatrix& cm) {
    if (!(matrix_total(cm) > 0) || !(cm.tp >= 0) || !(cm.fp >= 0) || !(cm.fn >= 0) ||
        !(cm.tn >= 0)) {
        throw std::domain_error("bootstrap_metrics: invalid confusion matrix");
    }
}

BootstrapResult bootstrap_metrics(const ConfusionMatrix& cm, std::int32_t n_sample,
                                  const std::vector<std::string>& metrics, std::int32_t n_set,
                                  std::int32_t n_bootstrap, double conf_level) {
    const std::vector<std::string>& names = metrics.empty() ? bootstrap_metric_names() : metrics;
    check_bootstrap_matrix(cm);
    if (n_bootstrap <= 0) {
        throw std::invalid_argument("bootstrap_metrics: n_bootstrap must be positive");
    }
    BootstrapResult result{calculate_metrics(cm.tp, cm.fp, cm.fn, cm.tn), {}};
    MetricSamples samples =
        resample(sampling_mode(n_set), cm, n_sample, n_set, names, n_bootstrap);

    // The level is checked once the rounds, which may fail first, are done.
    const PercentilePositions positions = percentile_positions(n_bootstrap, conf_level);
    result.stats.reserve(names.size());
    for (std::size_t j = 0; j < names.size(); ++j) {
        // Samples and names share the index j, so the rows come out in the order the names were
        // requested, duplicates included.
        const MetricSummary summary = summarise(samples[j], positions);
        result.stats.push_back({names[j], summary.se, summary.ci_lo, summary.ci_hi});
    }
    return result;
}

}  // namespace velmara

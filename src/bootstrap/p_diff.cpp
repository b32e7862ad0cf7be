#include "bootstrap/p_diff.h"

#include <cmath>
#include <string>
#include <vector>

#include "bootstrap/bootstrap.h"
#include "metrics/counts.h"
#include "metrics/metric_names.h"
#include "runtime/work_monitor.h"

namespace velmara {

namespace {

constexpr std::string_view kRoutine = "p_diff";

// trunc(floor(value)) as a resample size of at least 1.
std::int32_t resample_size(double value) {
    const std::int32_t size = truncate_count(std::floor(value), kRoutine);
    return size <= 0 ? 1 : size;
}

// trunc(floor((own_total * n_set) / total)): the matrix's share of n_set.
std::int32_t population_share(double own_total, std::int32_t n_set, double total) {
    return truncate_count(std::floor((own_total * n_set) / total), kRoutine);
}

}  // namespace

double p_diff(const ConfusionMatrix& cm1, const ConfusionMatrix& cm2, std::int32_t n_sample,
              std::string_view metric, std::int32_t n_set, std::int32_t n_bootstrap,
              double alpha) {
    // Each matrix is examined by its own bootstrap, cm1's first. A NaN total
    // (a NaN cell, or infinite cells of both signs) cannot become the counts
    // below, so such a matrix is reported as invalid here already.
    for (const ConfusionMatrix* cm : {&cm1, &cm2}) {
        if (std::isnan(matrix_total(*cm))) {
            check_bootstrap_matrix(*cm);
        }
    }
    const double tot1 = matrix_total(cm1);
    const double tot2 = matrix_total(cm2);
    const double tot = tot2 + tot1;
    if (n_sample <= 0) {
        n_sample = truncate_count(tot, kRoutine);
    }
    double ratio = n_sample / tot;
    if (ratio < 1.0) {
        ratio = 1.0;
    }
    const std::int32_t size1 = resample_size(ratio * tot1);
    const std::int32_t size2 = resample_size(ratio * tot2);
    const std::int32_t pop1 = n_set > 0 ? population_share(tot1, n_set, tot) : 0;
    const std::int32_t pop2 = n_set > 0 ? population_share(tot2, n_set, tot) : 0;

    const std::vector<std::string> names{std::string(metric)};
    const double conf_level = 1 - alpha;
    const BootstrapResult first = [&] {
        const ProgressSpan half(0.0, 0.5);
        return bootstrap_metrics(cm1, size1, names, pop1, n_bootstrap, conf_level);
    }();
    const BootstrapResult second = [&] {
        const ProgressSpan half(0.5, 1.0);
        return bootstrap_metrics(cm2, size2, names, pop2, n_bootstrap, conf_level);
    }();

    const double m1 = get_metric(first.original, metric);
    const double m2 = get_metric(second.original, metric);
    const double se1 = first.stats.front().se;  // one row per name: exactly one
    const double se2 = second.stats.front().se;

    const double d = m1 - m2;
    if (std::fabs(d) < 1e-9) {
        return 1.0;
    }
    if (std::fabs(se1) < 1e-9 && std::fabs(se2) < 1e-9) {
        return 0.0;
    }
    const double z = std::fabs(d / std::sqrt(se1 * se1 + se2 * se2));
    return 2 * (0.5 * std::erfc(z / 1.4142135623730951));
}

}  // namespace velmara

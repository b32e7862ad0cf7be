/*
 * Turns the four cells of a table into shares and rates. metrics_from_cm does the arithmetic; the
 * other routines that return a MetricSet go through it and share its check for an empty table. It
 * gives 0 for a rate without a divisor, which defined_metrics replaces with NaN by the rule of
 * metric_divisors.
 */
#include "metrics/metric_set.h"

#include <limits>
#include <stdexcept>
#include <string>

namespace velmara {

MetricSet metrics_from_cm(const ConfusionMatrix& cm) {
    const double positives = cm.tp + cm.fp;
    const double total = (positives + cm.fn) + cm.tn;
    if (total <= 0) {
        throw EmptyTable();
    }
    const double reference_positives = cm.tp + cm.fn;
    const double negatives = cm.fn + cm.tn;
    MetricSet m;
    m.tp = cm.tp / total;
    m.fp = cm.fp / total;
    m.fn = cm.fn / total;
    m.tn = cm.tn / total;
    m.baserate = positives / total;
    m.baserate2 = reference_positives / total;
    m.precision = positives > 0 ? cm.tp / positives : 0.0;
    m.recall = reference_positives > 0 ? cm.tp / reference_positives : 0.0;
    m.accuracy = (cm.tp + cm.tn) / total;
    m.fdr = positives > 0 ? cm.fp / positives : 0.0;
    m.for_rate = negatives > 0 ? cm.fn / negatives : 0.0;
    m.kappa = kappa_from_counts(cm.tp, cm.fp, cm.fn, cm.tn);
    return m;
}

double kappa_from_counts(double tp, double fp, double fn, double tn) {
    const double total = ((tp + fp) + fn) + tn;
    // With all items in one agreeing cell the expected agreement is 1 and the formula would be 0 /
    // 0.
    if (tn == total || tp == total) {
        return 1.0;
    }
    const double p1 = (tp + fp) / total;
    const double p2 = (tp + fn) / total;
    const double expected = expected_agreement(p1, p2);
    // Written as a negation so that NaN also ends here.
    if (!(expected < 1)) {
        return 0.0;
    }
    const double observed = (tp + tn) / total;
    // Cells 40, 10, 20, 30 give shares 0.5 and 0.6, expected 0.5, observed 0.7 and kappa 0.4.
    return (observed - expected) / (1 - expected);
}

std::array<double, 8> metric_divisors(const ConfusionMatrix& cm) {
    const double total = matrix_total(cm);
    const double positives = cm.tp + cm.fp;
    const double reference_positives = cm.tp + cm.fn;
    const double chance = expected_agreement(positives / total, reference_positives / total);
    return {total, total, positives, reference_positives, total, positives, cm.fn + cm.tn,
            1 - chance};
}

MetricSet defined_metrics(const ConfusionMatrix& cm) {
    MetricSet m = metrics_from_cm(cm);
    const std::array<double, 8> divisors = metric_divisors(cm);
    // Must keep the order of metric_divisors, as the loop pairs them by index.
    double* const reported[8] = {&m.baserate, &m.baserate2, &m.precision, &m.recall,
                                 &m.accuracy, &m.fdr,       &m.for_rate,  &m.kappa};
    for (int i = 0; i < 8; ++i) {
        if (!(divisors[i] > 0)) {
            *reported[i] = std::numeric_limits<double>::quiet_NaN();
        }
    }
    return m;
}

MetricSet calculate_metrics(double tp, double fp, double fn, double tn) {
    const auto cut = [](double cell) { return cell < 0 ? 0.0 : cell; };
    return metrics_from_cm({cut(tp), cut(fp), cut(fn), cut(tn)});
}

// Rates 0.2, 0.1 and 0.05 give fp 0.02, tp 0.18, fn 0.04 and tn 0.76.
MetricSet derive_from_rates(double baserate, double fdr, double for_rate) {
    const double fp = fdr * baserate;
    const double tp = baserate - fp;
    const double fn = for_rate * (1 - baserate);
    const double tn = ((1 - fp) - tp) - fn;
    return metrics_from_cm({tp, fp, fn, tn});
}

}  // namespace velmara

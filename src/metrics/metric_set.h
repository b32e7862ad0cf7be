#pragma once

#include <string_view>

namespace velmara {

// The two-by-two table of a judged coding against a reference coding.
// Cells may be counts or proportions.
struct ConfusionMatrix {
    double tp;
    double fp;
    double fn;
    double tn;
    bool operator==(const ConfusionMatrix&) const = default;
};

// The metrics of a confusion matrix; the first four fields are the cells
// divided by the total.
struct MetricSet {
    double tp;
    double fp;
    double fn;
    double tn;
    double baserate;
    double baserate2;
    double precision;
    double recall;
    double accuracy;
    double fdr;
    double for_rate;
    double kappa;
};

// ((tp + fp) + fn) + tn, the total every routine uses.
inline double matrix_total(const ConfusionMatrix& cm) { return ((cm.tp + cm.fp) + cm.fn) + cm.tn; }

// The message of the std::domain_error of an empty table.
inline constexpr std::string_view kEmptyTableMessage = "metrics_from_cm: confusion matrix is empty";

// Throws std::domain_error kEmptyTableMessage when the total is not positive
// (a NaN total passes).
MetricSet metrics_from_cm(const ConfusionMatrix& cm);

// Cohen's kappa of four cells; never throws.
double kappa_from_counts(double tp, double fp, double fn, double tn);

// Cuts cells below zero to zero, then metrics_from_cm.
MetricSet calculate_metrics(double tp, double fp, double fn, double tn);

// The proportion matrix with the given base rate and error rates.
MetricSet derive_from_rates(double baserate, double fdr, double for_rate);

}  // namespace velmara

#pragma once

#include <array>
#include <stdexcept>
#include <string>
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

// A confusion matrix with no items, from which no metric follows.
class EmptyTable : public std::domain_error {
public:
    EmptyTable() : std::domain_error(std::string(kEmptyTableMessage)) {}
};

// Throws EmptyTable when the total is not positive (a NaN total passes).
MetricSet metrics_from_cm(const ConfusionMatrix& cm);

// The share of items two codings would agree on by chance, given the
// shares each marks positive.
inline double expected_agreement(double judged_share, double reference_share) {
    return (1 - reference_share) * (1 - judged_share) + reference_share * judged_share;
}

// Cohen's kappa of four cells; never throws.
double kappa_from_counts(double tp, double fp, double fn, double tn);

// What each metric the bootstrap reports divides by, in report order
// (baserate, baserate2, precision, recall, accuracy, FDR, FOR, kappa): the
// items for the base rates and accuracy, the items the judged coding marks
// positive for precision and FDR, those the reference marks positive for
// recall, those the judged coding marks negative for FOR, and one minus the
// expected agreement for kappa. A metric is defined exactly where its
// divisor is positive; this is the one statement of that rule.
std::array<double, 8> metric_divisors(const ConfusionMatrix& cm);

// metrics_from_cm of a matrix with a positive total, with NaN for every
// reported metric whose divisor is not positive.
MetricSet defined_metrics(const ConfusionMatrix& cm);

// Cuts cells below zero to zero, then metrics_from_cm.
MetricSet calculate_metrics(double tp, double fp, double fn, double tn);

// The proportion matrix with the given base rate and error rates.
MetricSet derive_from_rates(double baserate, double fdr, double for_rate);

}  // namespace velmara

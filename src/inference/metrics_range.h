#pragma once

// Ranges of six population metrics from a confusion matrix observed on a
// sample of the population.

#include <cstdint>
#include <string>
#include <vector>

#include "inference/hypergeometric.h"

namespace velmara {

struct MetricRange {
    std::string metric;
    double lower;
    double mean;
    double upper;
    bool operator==(const MetricRange&) const = default;
};

// Rows "precision", "recall", "accuracy", "FDR", "FOR", "kappa", in this
// order. Precision and the negative-code share tn / (fn + tn) get
// hyper_range intervals of the truncated counts; the other rows come from
// population matrices rebuilt at the given base rate. Throws the error of
// hyper_range for inadmissible counts or alpha, and std::invalid_argument
// when a count that is needed has no 32-bit value.
std::vector<MetricRange> metrics_range(double tp, double fp, double fn, double tn,
                                       std::int32_t N, double baserate, double alpha);

}  // namespace velmara

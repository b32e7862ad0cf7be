#pragma once

// The rounds of the bootstrap: each draws a resample of items from the
// matrix, by the sampling mode, and records the resample's metrics.

#include <cstdint>
#include <string>
#include <vector>

#include "metrics/metric_set.h"

namespace velmara {

// How the rounds draw their items, decided once from n_set.
enum class SamplingMode {
    with_replacement,          // n_set = 0: from the matrix's items
    from_table,                // n_set < 0: without replacement, from the matrix's items
    from_rescaled_population,  // n_set > 0: without replacement, from about n_set items
};

SamplingMode sampling_mode(std::int32_t n_set);

// One sequence of values per metric name, in round order.
using MetricSamples = std::vector<std::vector<double>>;

// n_bootstrap >= 1 rounds of n_sample items each, drawn by the mode from
// one engine seeded with 42, on a valid matrix (check_bootstrap_matrix).
// The matrix's items are numbered tp, fp, fn, tn; a rescaled population has
// its cells rounded up when it grows and down otherwise, with n_sample
// capped at its size. Throws std::length_error for a negative n_sample,
// std::invalid_argument for a draw from no items or a sample larger than
// the table, MemoryNeedTooLarge for buffers beyond the machine, and the
// errors of the metric set and of get_metric.
MetricSamples resample(SamplingMode mode, const ConfusionMatrix& cm, std::int32_t n_sample,
                       std::int32_t n_set, const std::vector<std::string>& names,
                       std::int32_t n_bootstrap);

}  // namespace velmara

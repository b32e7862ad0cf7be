#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "metrics/metric_set.h"

namespace velmara {

// Reads one metric by name or alias ("b1"/"baserate", "b2"/"baserate2",
// "precision", "recall", "accuracy", "FDR", "FOR", "kappa", "tp", "fp",
// "fn", "tn"); throws std::invalid_argument for any other name.
double get_metric(const MetricSet& metrics, std::string_view name);

// The name under which the formula table knows a metric: "b1" for
// "baserate", "b2" for "baserate2", "precision" for "FDR"; any other
// string comes back unchanged.
std::string canonical_metric_name(std::string_view name);

// The metrics the bootstrap reports, in report order. Built once, never
// destroyed.
const std::vector<std::string>& bootstrap_metric_names();

}  // namespace velmara

#pragma once

// Bootstrap z test of one metric's difference between two matrices.

#include <cstdint>
#include <string_view>

#include "metrics/metric_set.h"

namespace velmara {

// The two-sided p-value of the difference of metric between cm1 and cm2,
// with each matrix's standard error taken from its own bootstrap. The
// resample sizes follow the matrices' shares of their joint total (never
// below their own sizes), and n_set > 0 is shared between the two
// populations in the same proportions. alpha only sets the bootstraps'
// interval level; the p-value does not depend on it.
double p_diff(const ConfusionMatrix& cm1, const ConfusionMatrix& cm2, std::int32_t n_sample,
              std::string_view metric, std::int32_t n_set, std::int32_t n_bootstrap,
              double alpha);

}  // namespace velmara

#pragma once

// The acceptance-check planners for Cohen's kappa: kappa is translated to
// accuracy at a fixed base rate and the accuracy is planned as a proportion.

#include <cstdint>

#include "inference/hypergeometric.h"
#include "inference/proportion_plan.h"

namespace velmara {

// The plan of ps_proportion for the highest accuracy compatible with kappa0
// at the base rate; kappa1 is handed on unchanged as the alternative. Invalid
// alpha or kappa0 gives the plan {-1, 0.0, 0.0}; errors of range propagate.
SamplePlan ps_kappa(double kappa0, double baserate, double kappa1, std::int32_t N,
                    std::int32_t allowed_errors, double alpha);

// The lowest kappa compatible, at the base rate, with the accuracy that a
// passed check of n items shows; -1.0 when ps_est_proportion rejects the
// input. Errors of range propagate.
double ps_est_kappa(std::int32_t n, double baserate, std::int32_t N, std::int32_t allowed_errors,
                    double alpha);

}  // namespace velmara

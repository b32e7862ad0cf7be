/*
 * Plans and evaluates acceptance checks stated in kappa by converting between kappa and accuracy
 * at a fixed base rate, leaving the sampling arithmetic to the proportion planners.
 */
#include "inference/kappa_plan.h"

#include "formulas/range.h"
#include "inference/internal.h"
#include "inference/plan_limits.h"

namespace velmara {

SamplePlan ps_kappa(double kappa0, double baserate, double kappa1, std::int32_t N,
                    std::int32_t allowed_errors, double alpha, LowerTail tail) {
    if (alpha_outside_plan_range(alpha) || kappa0 <= 0 || kappa0 >= 1) {
        return kInvalidPlan;
    }
    // The pass probability grows with the share of correct items, so a plan that holds alpha at
    // the highest accuracy kappa0 allows also holds it at the lower ones.
    const double x0 = range("baserate", "kappa", "accuracy", baserate, kappa0).highest;
    return ps_proportion(x0, kappa1, N, allowed_errors, alpha, tail);
}

double ps_est_kappa(std::int32_t n, double baserate, std::int32_t N, std::int32_t allowed_errors,
                    double alpha, LowerTail tail) {
    const double p = ps_est_proportion(n, N, allowed_errors, alpha, tail);
    // Only rejected input is negative here; an estimate of 0.0 still goes on to range.
    if (p < 0) {
        return -1.0;
    }
    return range("baserate", "accuracy", "kappa", baserate, p).lowest;
}


SamplePlan ps_kappa(double kappa0, double baserate, double kappa1, std::int32_t N,
                    std::int32_t allowed_errors, double alpha) {
    return ps_kappa(kappa0, baserate, kappa1, N, allowed_errors, alpha, phyper);
}

double ps_est_kappa(std::int32_t n, double baserate, std::int32_t N, std::int32_t allowed_errors,
                    double alpha) {
    return ps_est_kappa(n, baserate, N, allowed_errors, alpha, phyper);
}

}  // namespace velmara

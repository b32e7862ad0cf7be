#pragma once

// What sets the two rho methods apart, gathered in one record per method:
// the phases (pair draws, simulation, reduction) are written once, and the
// driver chooses the method once, by choosing its record.
//
// Each method reproduces its own form of the simulation, result for result,
// which is why they round and average differently:
// - standard follows the code set item by item. Its counts are doubles
//   rounded in the floating-point environment's rounding (halves to even),
//   its test sets are drawn item by item from the numbered items, and its
//   kappas are averaged as a careful mean of a numeric vector: summed in
//   extended precision, skipping NaN, with a correction pass for the error
//   of that sum.
// - fast never lists items. It works on the four counts as whole numbers,
//   which round halves away from zero (a base rate of 2.5 items gives 3
//   positives, where standard gives 2), draws category labels from the
//   counts, and averages its kappas by a plain mean of two interleaved
//   partial sums in double.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "metrics/metric_set.h"
#include "rho/params.h"
#include "rho/random.h"

namespace velmara {

// The grids that kappas and precisions are drawn from.
struct KappaPrecisionGrids {
    std::vector<double> kappas;
    std::vector<double> precisions;
};

struct RhoMethodPolicy {
    // The kappa grid, then the precision grid, over the settings' ranges.
    KappaPrecisionGrids (*grids)(const RhoParams& params);
    // An index into a grid or list of n >= 1 values.
    std::size_t (*grid_index)(std::size_t n, Engine64& engine);
    // The rounding of the code-set counts to whole items.
    double (*nearest)(double value);
    // The counts of a test set drawn from a code set.
    ConfusionMatrix (*draw_test_set)(const ConfusionMatrix& counts, std::int32_t test_set_length,
                                     double inflation, Engine64& engine);
    // The kappa of a test set.
    double (*score)(const ConfusionMatrix& test);
    // The average of the simulated kappas.
    double (*average)(const std::vector<double>& kappas);
};

const RhoMethodPolicy& rho_method_policy(RhoMethod method);

}  // namespace velmara

#pragma once

// Simulated code sets, the test sets drawn from them and their kappas.

#include <cstdint>
#include <vector>

#include "metrics/metric_set.h"
#include "rho/pairs.h"
#include "rho/params.h"
#include "rho/random.h"

namespace velmara {

// The recall that, with this precision and base rate, gives this kappa.
double recall_from_kappa(double kappa, double baserate, double precision);

// Whole-number counts (tp, fp, fn, tn) of a code set of n items with at
// least one positive and one true positive: the standard method rounds
// halves to even in double arithmetic, the fast method rounds halves away
// from zero and steps through 32-bit counts. Throws std::invalid_argument
// when the targets give no such code set (a recall above 1 or not a number,
// as kappas above 1 can give; or n < 1).
ConfusionMatrix code_set_counts(std::int32_t n, double precision, double recall, double baserate,
                                RhoMethod method);

// The counts of a test set of test_set_length items drawn without
// replacement from a code set with the counts of code_set_counts, at least
// ceil(inflation * test_set_length) of them from the first rater's
// positives (tp and fn items). Standard: sample_indices over the item
// numbers, tp then fn then fp then tn items; fast: draw_categories over the
// counts.
// Throws std::invalid_argument (standard) or std::logic_error (fast) when the
// code set cannot supply the items.
ConfusionMatrix draw_test_set(const ConfusionMatrix& counts, std::int32_t test_set_length,
                              double inflation, RhoMethod method, RhoEngine& engine);

// Cohen's kappa straight from its formula, unguarded: 0 / 0 (NaN) when
// both raters agree on every item or there are none.
double plain_kappa(const ConfusionMatrix& test);

// One test-set kappa per pair, in pair order (at most max(replicates, 0)).
std::vector<double> simulate_kappas(const std::vector<KappaPrecisionPair>& pairs,
                                    const RhoParams& params, std::int32_t test_set_length,
                                    double baserate, RhoEngine& engine);

}  // namespace velmara

#pragma once

// Simulated code sets, the test sets drawn from them and their kappas.

#include <cstdint>
#include <vector>

#include "metrics/metric_set.h"
#include "rho/method.h"
#include "rho/pairs.h"
#include "rho/params.h"
#include "rho/random.h"

namespace velmara {

// The recall that, with this precision and base rate, gives this kappa.
double recall_from_kappa(double kappa, double baserate, double precision);

// The roundings of the code-set counts: standard, to nearest with halves
// to even (the floating-point environment's rounding, never changed here);
// fast, halves away from zero.
double round_half_to_even(double value);
double round_half_away_from_zero(double value);

// The first rater's positives in a code set of n items: baserate * n rounded
// by the method, at least 1 (a NaN stays NaN).
double code_set_positives(std::int32_t n, double baserate, const RhoMethodPolicy& method);

// Whole-number counts (tp, fp, fn, tn) of a code set of n items with at
// least one positive and one true positive, rounded by the method. Throws
// std::invalid_argument when the targets give no such code set (a recall
// above 1 or not a number, as kappas above 1 can give; or n < 1).
ConfusionMatrix code_set_counts(std::int32_t n, double precision, double recall, double baserate,
                                const RhoMethodPolicy& method);

// The counts of a test set of test_set_length items drawn without
// replacement from a code set with the counts of code_set_counts, at least
// ceil(inflation * test_set_length) of them from the first rater's
// positives (tp and fn items).
// Standard: sample_indices over the item numbers, tp then fn then fp then
// tn items; throws std::invalid_argument when the code set cannot supply
// the items.
ConfusionMatrix standard_test_set(const ConfusionMatrix& counts, std::int32_t test_set_length,
                                  double inflation, Engine64& engine);
// Fast: draw_categories over the counts; throws std::logic_error when the
// code set cannot supply the items.
ConfusionMatrix fast_test_set(const ConfusionMatrix& counts, std::int32_t test_set_length,
                              double inflation, Engine64& engine);

// Cohen's kappa as kappa_from_counts gives it: 1 when both raters agree on
// every item or there are none.
double guarded_kappa(const ConfusionMatrix& test);

// Cohen's kappa straight from its formula, unguarded: 0 / 0 (NaN) when
// both raters agree on every item or there are none.
double plain_kappa(const ConfusionMatrix& test);

// One test-set kappa per pair, in pair order (at most max(replicates, 0)).
std::vector<double> simulate_kappas(const std::vector<KappaPrecisionPair>& pairs,
                                    const RhoParams& params, std::int32_t test_set_length,
                                    double baserate, const RhoMethodPolicy& method,
                                    Engine64& engine);

}  // namespace velmara

#pragma once

// The rho test: how often test sets drawn from simulated code sets whose
// kappa lies below a threshold reach an observed kappa.

#include <cstdint>
#include <vector>

#include "rho/method.h"
#include "rho/params.h"

namespace velmara {

// Seeds the stream, checks the settings, draws one kappa/precision pair per
// replicate, then one scored test set per pair, and reduces the kappas.
double rho(double x, double baserate, std::int32_t test_set_length, const RhoParams& params,
           std::uint64_t seed);

// 1.0 when the method's average of the kappas exceeds x, else the share of
// kappas at least x (NaN for no kappas in the standard method).
double rho_from_kappas(const std::vector<double>& kappas, double x,
                       const RhoMethodPolicy& method);

// The standard average: the non-NaN values summed in the 64-bit-significand
// extended format (rho/extended.h), divided by their number, corrected once
// by the mean of their differences from that quotient, and rounded to double;
// NaN when every value is NaN.
double extended_average(const std::vector<double>& values);

// The fast average: two interleaved partial sums, recomputed as a running
// mean when the sum of finite values overflows. Throws std::logic_error
// when values is empty.
double mean(const std::vector<double>& values);

}  // namespace velmara

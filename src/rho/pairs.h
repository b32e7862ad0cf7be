#pragma once

// The kappa and precision targets of the simulated code sets, drawn from
// grids over the two ranges of the settings.

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "rho/method.h"
#include "rho/params.h"
#include "rho/random.h"

namespace velmara {

struct KappaPrecisionPair {
    double kappa;
    double precision;
};

// n values from a to b: b exactly last, element i = (i * step) + a between.
std::vector<double> linspace(std::int32_t n, double a, double b);

// From a towards b in steps of |by|, never past b; floor(|b - a| / |by|) + 1
// values, or none when by points away from b, when a = b with by = 0, or
// when a, by or b is NaN (so is the count then). Throws std::length_error
// when the count would exceed 2^32.
std::vector<double> step_sequence(double a, double by, double b);

// The precision at or below which a code set of this kappa and base rate
// would need a recall of 1 or more.
double precision_floor(double kappa, double baserate);

// A precision grid with the one fact about its order that the pair draw
// needs: when its values are ascending (non-decreasing, no NaN) the
// precisions above any floor are a suffix of it.
struct PrecisionGrid {
    std::vector<double> values;
    bool ascending;
};
PrecisionGrid make_precision_grid(std::vector<double> values);

// The grids of each method: standard, 100000 kappas and 10000 precisions
// by linspace; fast, step_sequence in steps of a 9999th of each range,
// throwing std::invalid_argument when either grid is empty.
KappaPrecisionGrids standard_grids(const RhoParams& params);
KappaPrecisionGrids fast_grids(const RhoParams& params);

// The index draws of each method into n >= 1 values: standard, draw_index;
// fast, one draw_unit times n.
std::size_t standard_grid_index(std::size_t n, Engine64& engine);
std::size_t fast_grid_index(std::size_t n, Engine64& engine);

inline constexpr std::string_view kNoPairMessage =
    "Could not generate a valid set given ranges of kappa and precision";

// No pair of a kappa and a precision in the ranges asked for gives a code set.
class NoCodeSet : public std::runtime_error {
public:
    NoCodeSet() : std::runtime_error(std::string(kNoPairMessage)) {}
};

// One pair from non-empty grids, in at most 10000 attempts; each attempt
// draws a kappa index, a precision index and, when that precision is not
// above the kappa's floor, an index into the precisions above it, all by
// the method's index draw. Throws NoCodeSet when
// every attempt fails.
KappaPrecisionPair draw_kp_pair(std::span<const double> kappas, const PrecisionGrid& precisions,
                                double baserate, const RhoMethodPolicy& method,
                                Engine64& engine);

// max(replicates, 0) pairs in replicate order, from the method's grids over
// the ranges of params. Throws the errors of the grids and of draw_kp_pair.
std::vector<KappaPrecisionPair> generate_kps(const RhoParams& params, double baserate,
                                             const RhoMethodPolicy& method, Engine64& engine);

}  // namespace velmara

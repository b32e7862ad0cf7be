/*
 * Checks what range() returns as the lowest and highest value of a target metric when two other
 * metrics are fixed, and which error it raises when it can't. Each parameterized case holds a
 * call, and run() reorders its fields into range's order: both names, the target, then both
 * values. Expected errors pass through failure_of, so the exception's kind and its message are
 * compared as one text.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <stdexcept>
#include <string>

#include "failure_of.h"
#include "formulas/range.h"
#include "print_records.h"

namespace velmara {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct RangeCall {
    const char* name1;
    double value1;
    const char* name2;
    double value2;
    const char* target;
};

void PrintTo(const RangeCall& c, std::ostream* os) {
    *os << "range(" << c.name1 << ", " << c.value1 << ", " << c.name2 << ", " << c.value2
        << ", " << c.target << ")";
}

FeasibleRange run(const RangeCall& c) {
    return range(c.name1, c.name2, c.target, c.value1, c.value2);
}

struct RangeCase {
    RangeCall call;
    double lowest;
    double highest;
    double tolerance;
};

void PrintTo(const RangeCase& c, std::ostream* os) { PrintTo(c.call, os); }

class RangeValues : public ::testing::TestWithParam<RangeCase> {};

TEST_P(RangeValues, MatchesTheKnownExtremes) {
    const RangeCase& c = GetParam();
    const FeasibleRange r = run(c.call);
    EXPECT_NEAR(r.lowest, c.lowest, c.tolerance);
    EXPECT_NEAR(r.highest, c.highest, c.tolerance);
}

// At b1 0.5 and b2 0.45 the agreement expected by chance is 0.5 * 0.45 + 0.5 * 0.55 = 0.5. With tp
// 0 the accuracy is 0.05, so kappa is (0.05 - 0.5) / 0.5 = -0.9; with tp 0.45 it is 0.95, so kappa
// is 0.9. A base rate of 0.5 fixes that chance agreement whatever the other margin is, so kappa
// and accuracy determine each other and both extremes coincide.
INSTANTIATE_TEST_SUITE_P(
    Examples, RangeValues,
    ::testing::Values(
        // precision = tp / 0.3 over tp in [1e-10, 0.3 - 1e-10]; both extremes at the ends.
        RangeCase{"b1", 0.3, "b2", 0.4, "precision", 1e-10 / 0.3, 1 - 1e-10 / 0.3, 1e-16},
        RangeCase{"b1", 0.3, "b2", 0.4, "FDR", 1e-10 / 0.3, 1 - 1e-10 / 0.3, 1e-16},
        RangeCase{"baserate", 0.5, "kappa", 0.7, "accuracy", 0.85, 0.85, 1e-9},
        RangeCase{"baserate", 0.5, "accuracy", 0.85, "kappa", 0.7, 0.7, 1e-9},
        RangeCase{"b1", 0.5, "b2", 0.45, "kappa", -0.9, 0.9, 1e-6}));

TEST(Range, FdrValueIsTakenAsItsPrecision) {
    const FeasibleRange fdr = range("FDR", "b1", "recall", 0.2, 0.5);
    const FeasibleRange precision = range("precision", "b1", "recall", 0.8, 0.5);
    EXPECT_EQ(fdr, precision);
}

// The lowest value lies above the highest, so no number falls between the two.
constexpr FeasibleRange kNoPass{1e300, -1e300};

// Both values of b1 pass the key range check that 0.0 fails below.
TEST(Range, NoPassGivesTheEmptyResult) {
    for (const double b1 : {5e-7, kNaN}) {
        EXPECT_EQ(range("b1", "b2", "precision", b1, 0.4), kNoPass) << b1;
    }
    // Not even an unknown target is noticed when nothing is evaluated.
    EXPECT_EQ(range("b1", "b2", "xyz", 5e-7, 0.4), kNoPass);
}

struct RangeFailure {
    RangeCall call;
    const char* error;
};

void PrintTo(const RangeFailure& c, std::ostream* os) { PrintTo(c.call, os); }

class RangeFailures : public ::testing::TestWithParam<RangeFailure> {};

TEST_P(RangeFailures, RaiseTheirOwnKindAndMessage) {
    const RangeFailure& c = GetParam();
    EXPECT_EQ(failure_of([&] { run(c.call); }), c.error);
}

constexpr const char* kNotFound = "invalid_argument: range: formula not found for pair";
constexpr const char* kKeyRange = "domain_error: range: invalid key range";
constexpr const char* kInvalidCells = "domain_error: range: invalid confusion matrix";

// The cases with two faults fix the order of the checks: the pair of names, the key range, the
// cells, then the target. At b1 0.7 and b2 0.6, tn is tp - 0.3, which is negative at the low end
// of tp. "Kappa" gives a different error as a key than as a target.
INSTANTIATE_TEST_SUITE_P(
    Examples, RangeFailures,
    ::testing::Values(
        RangeFailure{"b1", 0.7, "b2", 0.6, "precision", kInvalidCells},
        RangeFailure{"accuracy", 0.85, "kappa", 0.7, "precision", kNotFound},
        RangeFailure{"kappa", 0.7, "accuracy", 0.85, "b1", kNotFound},
        RangeFailure{"b1", 0.3, "b1", 0.4, "precision", kNotFound},
        RangeFailure{"tp", 0.1, "b1", 0.3, "precision", kNotFound},
        RangeFailure{"b1", 0.3, "Kappa", 0.4, "precision", kNotFound},
        RangeFailure{"b1", 0.0, "b2", 0.4, "precision", kKeyRange},
        // A NaN that reaches only the cells.
        RangeFailure{"b1", 0.3, "b2", kNaN, "precision", kInvalidCells},
        RangeFailure{"b1", 0.3, "b2", 0.4, "xyz",
                     "invalid_argument: get_metric: unknown metric 'xyz'"},
        RangeFailure{"b1", 0.3, "b2", 0.4, "Kappa",
                     "invalid_argument: get_metric: unknown metric 'Kappa'"},
        // The key range is checked before the target is read.
        RangeFailure{"b1", 0.0, "b2", 0.4, "xyz", kKeyRange},
        // Invalid cells at the first point come before an unknown target.
        RangeFailure{"b1", 0.7, "b2", 0.6, "xyz", kInvalidCells}));

}  // namespace
}  // namespace velmara

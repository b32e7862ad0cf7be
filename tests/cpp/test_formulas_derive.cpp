#include <gtest/gtest.h>

#include <limits>
#include <ostream>
#include <stdexcept>
#include <string>

#include "failure_of.h"
#include "formulas/derive.h"
#include "formulas/range.h"
#include "metrics/metric_set.h"

namespace velmara {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Call {
    const char* name1;
    double value1;
    const char* name2;
    double value2;
    const char* name3;
    double value3;
};

void PrintTo(const Call& c, std::ostream* os) {
    *os << "derive(" << c.name1 << ", " << c.value1 << ", " << c.name2 << ", " << c.value2
        << ", " << c.name3 << ", " << c.value3 << ")";
}

MetricSet run(const Call& c) {
    return derive(c.name1, c.name2, c.name3, c.value1, c.value2, c.value3);
}

// The search stops at a bracket of 1e-6, and the formulas can widen the
// free cell's error in the other cells a little.
constexpr double kTolerance = 2e-6;

void expect_cells(const MetricSet& m, double tp, double fp, double fn, double tn) {
    EXPECT_NEAR(m.tp, tp, kTolerance);
    EXPECT_NEAR(m.fp, fp, kTolerance);
    EXPECT_NEAR(m.fn, fn, kTolerance);
    EXPECT_NEAR(m.tn, tn, kTolerance);
}

class DeriveExample : public ::testing::TestWithParam<Call> {};

// Every call reaches the matrix tp 0.4, fp 0.1, fn 0.05, tn 0.45.
TEST_P(DeriveExample, FindsTheMatrix) {
    const MetricSet m = run(GetParam());
    expect_cells(m, 0.4, 0.1, 0.05, 0.45);
    EXPECT_NEAR(m.recall, 40.0 / 45, kTolerance);
    EXPECT_NEAR(m.accuracy, 0.85, kTolerance);
    EXPECT_NEAR(m.for_rate, 0.1, kTolerance);
    EXPECT_NEAR(m.kappa, 0.7, kTolerance);
}

INSTANTIATE_TEST_SUITE_P(
    Examples, DeriveExample,
    ::testing::Values(Call{"b1", 0.5, "b2", 0.45, "precision", 0.8},
                      Call{"precision", 0.8, "recall", 40.0 / 45, "b1", 0.5},
                      Call{"b1", 0.5, "FDR", 0.2, "b2", 0.45},
                      Call{"baserate", 0.5, "baserate2", 0.45, "FDR", 0.2},
                      Call{"kappa", 0.7, "b1", 0.5, "precision", 0.8},
                      Call{"b1", 0.5, "kappa", 0.7, "precision", 0.8},
                      Call{"accuracy", 0.85, "FOR", 0.1, "kappa", 0.7},
                      Call{"FOR", 0.1, "kappa", 0.7, "b2", 0.45}));

TEST(Derive, SkipsPointsWithInvalidCells) {
    // After the rotation the search runs over entry 1 at b1 0.7, b2 0.6, where
    // every tp below 0.3 leaves tn negative. The matrix is tp 0.5, fp 0.2,
    // fn 0.1, tn 0.2, whose kappa is 0.16 / 0.46.
    const MetricSet m = derive("kappa", "b1", "b2", 0.16 / 0.46, 0.7, 0.6);
    expect_cells(m, 0.5, 0.2, 0.1, 0.2);
}

TEST(Derive, KeepsTheEndQuarterWhenTheBestPointIsAtAnEnd) {
    // The highest precision lies at the upper end of tp's interval (0, 0.3).
    const FeasibleRange precision = range("b1", "b2", "precision", 0.3, 0.4);
    const MetricSet m = derive("b1", "b2", "precision", 0.3, 0.4, precision.highest);
    expect_cells(m, 0.3, 0.0, 0.1, 0.6);
}

TEST(Derive, NanTargetEndsAtTheLowerEndOfTheFreeInterval) {
    const MetricSet m = derive("b1", "b2", "precision", 0.5, 0.45, kNaN);
    expect_cells(m, 0.0, 0.5, 0.45, 0.05);
}

struct Failure {
    Call call;
    const char* error;
};

void PrintTo(const Failure& c, std::ostream* os) { PrintTo(c.call, os); }

class DeriveFailure : public ::testing::TestWithParam<Failure> {};

TEST_P(DeriveFailure, RaisesItsKindAndMessage) {
    EXPECT_EQ(failure_of([&] { run(GetParam().call); }), GetParam().error);
}

constexpr const char* kRangeNotFound = "invalid_argument: range: formula not found for pair";
constexpr const char* kOutside = "domain_error: derive: target metric value outside valid range";

INSTANTIATE_TEST_SUITE_P(
    InTheirOrder, DeriveFailure,
    ::testing::Values(
        Failure{{"accuracy", 0.85, "kappa", 0.7, "precision", 0.8}, kRangeNotFound},
        Failure{{"b1", 0.3, "b1", 0.4, "precision", 0.5}, kRangeNotFound},
        Failure{{"b1", 0.3, "xyz", 0.4, "kappa", 0.5}, kRangeNotFound},
        Failure{{"b1", 0.0, "b2", 0.4, "precision", 0.5},
                "domain_error: range: invalid key range"},
        Failure{{"b1", 0.7, "b2", 0.6, "precision", 0.5},
                "domain_error: range: invalid confusion matrix"},
        Failure{{"b1", 0.3, "b2", 0.4, "Kappa", 0.5},
                "invalid_argument: get_metric: unknown metric 'Kappa'"},
        Failure{{"b1", 0.5, "b2", 0.45, "precision", 0.95}, kOutside},
        Failure{{"b1", 0.5, "b2", 0.45, "FDR", 0.05}, kOutside},
        // The guard's scan ran no pass and returned (1e300, -1e300).
        Failure{{"b1", 5e-7, "b2", 0.4, "precision", 0.5}, kOutside},
        // The precision range at kappa 0.7 and b1 0.5 starts at 0.7.
        Failure{{"kappa", 0.7, "b1", 0.5, "precision", 0.65}, kOutside},
        Failure{{"kappa", 0.7, "b1", 0.5, "tp", 0.4},
                "invalid_argument: derive: formula not found for pair"}));

}  // namespace
}  // namespace velmara

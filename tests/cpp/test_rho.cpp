#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include "rho/rho.h"

namespace velmara {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kMax = std::numeric_limits<double>::max();

struct AverageCase {
    std::vector<double> values;
    double extended, mean;
};

class RhoAverages : public ::testing::TestWithParam<AverageCase> {};

TEST_P(RhoAverages, ByMethod) {
    const AverageCase& c = GetParam();
    const auto same = [](double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); };
    EXPECT_PRED2(same, extended_average(c.values), c.extended);
    EXPECT_PRED2(same, mean(c.values), c.mean);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RhoAverages,
    ::testing::Values(
        AverageCase{{0.25}, 0.25, 0.25}, AverageCase{{1, 2, 3}, 2, 2},
        // The extended sum keeps the ones that the double partial sums lose.
        AverageCase{{1e16, 1, 1, -1e16}, 0.5, 0.0},
        // NaNs are skipped by the extended average and spread by mean.
        AverageCase{{kNaN, 0.25, kNaN, 0.75}, 0.5, kNaN}, AverageCase{{kNaN, kNaN}, kNaN, kNaN},
        // A sum of finite values that overflows falls back to a running mean.
        AverageCase{{kMax, kMax, kMax}, kMax, kMax}, AverageCase{{kMax, kInf}, kInf, kInf},
        AverageCase{{-kInf, kInf}, kNaN, kNaN}));

TEST(RhoAverages, EmptyByMethod) {
    EXPECT_TRUE(std::isnan(extended_average({})));
    try {
        mean({});
        ADD_FAILURE();
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "mean(): object has no elements");
    }
}

struct ReductionCase {
    std::vector<double> kappas;
    double x;
    RhoMethod method;
    double rho;
};

class RhoFromKappas : public ::testing::TestWithParam<ReductionCase> {};

TEST_P(RhoFromKappas, Value) {
    const ReductionCase& c = GetParam();
    const double rho = rho_from_kappas(c.kappas, c.x, rho_method_policy(c.method));
    EXPECT_TRUE(rho == c.rho || (std::isnan(rho) && std::isnan(c.rho))) << rho;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RhoFromKappas,
    ::testing::Values(
        // An average above x gives 1 even with kappas below x.
        ReductionCase{{0.5, 0.9, 0.95}, 0.7, RhoMethod::standard, 1.0},
        ReductionCase{{0.5, 0.9, 0.95}, 0.7, RhoMethod::fast, 1.0},
        // Otherwise the share of kappas at least x.
        ReductionCase{{0.5, 0.8, 0.95}, 0.8, RhoMethod::standard, 2.0 / 3},
        ReductionCase{{0.5, 0.8, 0.95}, 0.8, RhoMethod::fast, 2.0 / 3},
        ReductionCase{{0.1, 0.2, 0.3, 0.4}, 0.9, RhoMethod::fast, 0.0},
        // NaN kappas never reach x but stay in the denominator.
        ReductionCase{{kNaN, 0.9, kNaN, 0.1}, 0.5, RhoMethod::fast, 0.25},
        ReductionCase{{kNaN, 0.9, kNaN, 0.1}, 0.6, RhoMethod::standard, 0.25},
        ReductionCase{{kNaN, 0.9}, 0.5, RhoMethod::standard, 1.0},
        ReductionCase{{}, 0.5, RhoMethod::standard, kNaN}));

TEST(RhoFromKappas, FastFailsWithoutKappas) {
    EXPECT_THROW(rho_from_kappas({}, 0.5, rho_method_policy(RhoMethod::fast)), std::logic_error);
}

}  // namespace
}  // namespace velmara

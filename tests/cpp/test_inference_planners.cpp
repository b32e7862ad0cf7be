#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>

#include "formulas/range.h"
#include "inference/kappa_plan.h"
#include "inference/proportion_plan.h"
#include "plain_inference.h"

namespace velmara {
namespace {

constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
const double kNaN = std::nan("");
const double kInf = std::numeric_limits<double>::infinity();

std::uint64_t bits(double value) { return std::bit_cast<std::uint64_t>(value); }

void expect_invalid(const SamplePlan& plan) {
    EXPECT_EQ(plan.n, -1);
    EXPECT_EQ(bits(plan.power), bits(0.0));
    EXPECT_EQ(bits(plan.cost), bits(0.0));
}

struct PlanCase {
    const char* name;
    double x0, x1;
    std::int32_t N, allowed_errors;
    std::int32_t n;
    double power;  // to three decimals
};

class PsProportionTest : public ::testing::TestWithParam<PlanCase> {};

TEST_P(PsProportionTest, SizeAndPower) {
    const PlanCase& c = GetParam();
    const SamplePlan plan = ps_proportion(c.x0, c.x1, c.N, c.allowed_errors, 0.05);
    EXPECT_EQ(plan.n, c.n);
    EXPECT_NEAR(plan.power, c.power, 5e-4);
    EXPECT_EQ(plan.cost, plan.n / plan.power);
    const SamplePlan plain = ps_proportion(c.x0, c.x1, c.N, c.allowed_errors, 0.05, plain::phyper);
    EXPECT_EQ(plain.n, plan.n);
    EXPECT_EQ(bits(plain.power), bits(plan.power));
}

INSTANTIATE_TEST_SUITE_P(
    Examples, PsProportionTest,
    ::testing::Values(PlanCase{"DefaultPopulation", 0.9, 0.0, 0, 0, 29, 0.226},
                      PlanCase{"NegativePopulationIsDefault", 0.9, 0.0, -5, 0, 29, 0.226},
                      PlanCase{"ThousandItems", 0.9, 0.0, 1000, 0, 29, 0.221},
                      PlanCase{"TwoErrorsAllowed", 0.9, 0.97, 1000, 2, 60, 0.734}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PsProportion, WholePopulationPlanIsExact) {
    // K0 = ceil(99.5) = 100 = N.
    const SamplePlan plan = ps_proportion(0.995, 0.0, 100, 0, 0.05);
    EXPECT_EQ(plan.n, 100);
    EXPECT_EQ(plan.power, 1.0);
    EXPECT_EQ(plan.cost, 1.0);
}

TEST(PsProportion, InvalidInputIsReportedInThePlan) {
    expect_invalid(ps_proportion(0.4, 0.0, 0, 0, 0.05));
    expect_invalid(ps_proportion(1.0, 0.0, 0, 0, 0.05));
    expect_invalid(ps_proportion(0.9, 0.0, 0, 0, 0.2));
    expect_invalid(ps_proportion(0.9, 0.0, 0, 0, 0.0005));
    expect_invalid(ps_proportion(0.9, 0.0, 10, 5, 0.05));  // trunc(9 * 0.1) = 0 <= 5
    expect_invalid(ps_proportion(kNaN, 0.0, 1000, 0, 0.05));
}

TEST(PsProportion, AlternativeDefaultsToTheMidpointAboveX0) {
    const SamplePlan midpoint = ps_proportion(0.9, 0.95, 1000, 0, 0.05);
    for (const double x1 : {0.0, 0.9, 0.5, 1.0, 1.5, kNaN, -kInf, kInf}) {
        const SamplePlan plan = ps_proportion(0.9, x1, 1000, 0, 0.05);
        EXPECT_EQ(plan.n, midpoint.n) << x1;
        EXPECT_EQ(bits(plan.power), bits(midpoint.power)) << x1;
    }
    EXPECT_NE(ps_proportion(0.9, 0.97, 1000, 0, 0.05).power, midpoint.power);
}

TEST(PsProportion, NaNAlphaShrinksTheSampleToOne) {
    EXPECT_EQ(ps_proportion(0.9, 0.0, 1000, 0, kNaN).n, 1);
}

TEST(PsProportion, NegativeAllowedErrorsEndTheSearch) {
    // No sample can show fewer than zero errors: the search ends at n = 0,
    // whose power is 0, so the cost is 0 / 0.
    for (const std::int32_t allowed : {-2, -1000, kMin}) {
        const SamplePlan plan = ps_proportion(0.9, 0.0, 1000, allowed, 0.05);
        EXPECT_EQ(plan.n, 0) << allowed;
        EXPECT_EQ(plan.power, 0.0) << allowed;
        EXPECT_TRUE(std::isnan(plan.cost)) << allowed;
    }
}

TEST(PsProportion, LargestPopulation) {
    const SamplePlan plan = ps_proportion(0.9, 0.0, kMax, 0, 0.05);
    EXPECT_EQ(plan.n, 29);
    EXPECT_NEAR(plan.power, 0.226, 5e-4);
}

TEST(PsProportion, EqualsItsPlainFormBitForBit) {
    std::mt19937_64 engine(11);
    for (int i = 0; i < 40; ++i) {
        const double x0 = std::uniform_real_distribution<double>(0.5, 0.999)(engine);
        const double x1 = std::uniform_real_distribution<double>(0.4, 1.05)(engine);
        const std::int32_t N = std::uniform_int_distribution<std::int32_t>(-1, 20000)(engine);
        const std::int32_t allowed = std::uniform_int_distribution<std::int32_t>(-3, 6)(engine);
        const double alpha = std::uniform_real_distribution<double>(0.001, 0.1)(engine);
        const SamplePlan fast = ps_proportion(x0, x1, N, allowed, alpha);
        const SamplePlan plain = ps_proportion(x0, x1, N, allowed, alpha, plain::phyper);
        ASSERT_EQ(fast.n, plain.n) << x0 << " " << N;
        ASSERT_EQ(bits(fast.power), bits(plain.power)) << x0 << " " << N;
        ASSERT_EQ(bits(fast.cost), bits(plain.cost)) << x0 << " " << N;
    }
}

struct EstimateCase {
    const char* name;
    std::int32_t n, N, allowed_errors;
    double alpha;
    double expected;
};

class PsEstProportionTest : public ::testing::TestWithParam<EstimateCase> {};

TEST_P(PsEstProportionTest, Proportion) {
    const EstimateCase& c = GetParam();
    EXPECT_EQ(ps_est_proportion(c.n, c.N, c.allowed_errors, c.alpha), c.expected);
    EXPECT_EQ(ps_est_proportion(c.n, c.N, c.allowed_errors, c.alpha, plain::phyper), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Examples, PsEstProportionTest,
    ::testing::Values(EstimateCase{"DefaultPopulation", 29, 0, 0, 0.05, 0.901856},
                      EstimateCase{"ThousandItems", 29, 1000, 0, 0.05, 0.903},
                      EstimateCase{"TwoErrorsAllowed", 50, 1000, 2, 0.05, 0.881},
                      EstimateCase{"NoSearchStep", 1, 2, 0, 0.05, 0.0},
                      EstimateCase{"AllErrorsAllowed", 10, 0, 10, 0.05, -1.0},
                      EstimateCase{"WholePopulation", 1000, 1000, 0, 0.05, -1.0},
                      EstimateCase{"EmptySample", 0, 1000, -1, 0.05, -1.0},
                      EstimateCase{"AlphaTooLarge", 29, 1000, 0, 0.2, -1.0},
                      EstimateCase{"AlphaTooSmall", 29, 1000, 0, 0.0005, -1.0},
                      // Only the last probe is reported; every probe passes.
                      EstimateCase{"NegativeAllowedErrors", 5, 1000, -1, 0.05, 0.999},
                      EstimateCase{"LowestAllowedErrors", 5, 1000, kMin, 0.05, 0.999}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PsKappa, InvalidAlphaOrKappaNeverConsultsRange) {
    // A NaN base rate would make range fail if it were consulted.
    expect_invalid(ps_kappa(0.6, kNaN, 0.0, 0, 0, 0.2));
    expect_invalid(ps_kappa(0.6, kNaN, 0.0, 0, 0, 0.0005));
    expect_invalid(ps_kappa(0.0, 5.0, 0.0, 0, 0, 0.05));
    expect_invalid(ps_kappa(1.0, 5.0, 0.0, 0, 0, 0.05));
}

TEST(PsKappa, PlansTheHighestCompatibleAccuracy) {
    const double x0 = range("baserate", "kappa", "accuracy", 0.2, 0.6).highest;
    for (const double kappa1 : {0.0, 0.95}) {
        const SamplePlan plan = ps_kappa(0.6, 0.2, kappa1, 1000, 1, 0.05);
        const SamplePlan expected = ps_proportion(x0, kappa1, 1000, 1, 0.05);
        EXPECT_EQ(plan.n, expected.n) << kappa1;
        EXPECT_EQ(bits(plan.power), bits(expected.power)) << kappa1;
    }
    // kappa1 = 0.95 lies above x0 and is taken as the alternative accuracy.
    EXPECT_NE(ps_kappa(0.6, 0.2, 0.95, 1000, 1, 0.05).power,
              ps_kappa(0.6, 0.2, 0.0, 1000, 1, 0.05).power);
}

TEST(PsKappa, UnscannableRangeGivesTheInvalidPlan) {
    // range returns (1e300, -1e300) for a free interval too narrow to scan.
    expect_invalid(ps_kappa(0.5, 5e-7, 0.0, 0, 0, 0.05));
}

TEST(PsKappa, ErrorsOfRangePropagate) {
    try {
        ps_kappa(0.5, 2.0, 0.0, 0, 0, 0.05);
        FAIL() << "no error";
    } catch (const std::domain_error& e) {
        EXPECT_STREQ(e.what(), "range: invalid key range");
    }
}

TEST(PsEstKappa, InvalidRequestsNeverConsultRange) {
    EXPECT_EQ(ps_est_kappa(10, kNaN, 0, 10, 0.05), -1.0);
    EXPECT_EQ(ps_est_kappa(0, kNaN, 0, -1, 0.05), -1.0);
    EXPECT_EQ(ps_est_kappa(1000, kNaN, 1000, 0, 0.05), -1.0);
    EXPECT_EQ(ps_est_kappa(29, kNaN, 1000, 0, 0.2), -1.0);
}

TEST(PsEstKappa, LowestKappaAtTheShownAccuracy) {
    EXPECT_EQ(ps_est_kappa(29, 0.2, 1000, 0, 0.05),
              range("baserate", "accuracy", "kappa", 0.2, 0.903).lowest);
    EXPECT_EQ(ps_est_kappa(29, 5e-7, 1000, 0, 0.05), 1e300);
}

TEST(PsEstKappa, AccuracyZeroReachesRange) {
    // ps_est_proportion(1, 2) is 0.0, and range rejects accuracy 0 at b1 0.5.
    try {
        ps_est_kappa(1, 0.5, 2, 0, 0.05);
        FAIL() << "no error";
    } catch (const std::domain_error& e) {
        EXPECT_STREQ(e.what(), "range: invalid confusion matrix");
    }
}

}  // namespace
}  // namespace velmara

/*
 * Checks the planners ps_proportion and ps_kappa, which choose a sample size, and
 * ps_est_proportion and ps_est_kappa, which say what a passed check shows. A check passes when the
 * sample holds at most allowed_errors wrong items. A plan takes the smallest n at which a
 * population of K0 = ceil(N * x0) correct items passes with probability at most alpha, and its
 * power is the chance of passing at the alternative x1. The kappa functions convert between kappa
 * and accuracy through range(). Most tests run a function twice, with its default tail and with a
 * slower one, and compare bits.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "formulas/range.h"
#include "inference/internal.h"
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

// Invalid input is reported by n = -1, not by an exception. The bit comparison also demands a
// positive zero.
void expect_invalid(const SamplePlan& plan) {
    EXPECT_EQ(plan.n, -1);
    EXPECT_EQ(bits(plan.power), bits(0.0));
    EXPECT_EQ(bits(plan.cost), bits(0.0));
}

// An N of zero or less selects the default population, and an x1 of 0.0 the default alternative.
struct PlanCase {
    const char* name;
    double x0, x1;
    std::int32_t N, allowed_errors;
    std::int32_t n;
    double power;  // to three decimals
};

class PsProportionTest : public ::testing::TestWithParam<PlanCase> {};

// The stated power has three decimals, so the tolerance is half a unit of the third. The exact
// check is the comparison with the plain tail.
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

// This census has a fixed result of its own: its cost is 1.0, where n / power would give 100.
TEST(PsProportion, WholePopulationPlanIsExact) {
    // K0 = ceil(99.5) = 100 = N.
    const SamplePlan plan = ps_proportion(0.995, 0.0, 100, 0, 0.05);
    EXPECT_EQ(plan.n, 100);
    EXPECT_EQ(plan.power, 1.0);
    EXPECT_EQ(plan.cost, 1.0);
}

TEST(PsProportion, InvalidInputIsReportedInThePlan) {
    // In order, these have x0 too low, x0 at 1, alpha too high and alpha too low. The limits of
    // alpha used as valid elsewhere in these tests are 0.001 and 0.1.
    expect_invalid(ps_proportion(0.4, 0.0, 0, 0, 0.05));
    expect_invalid(ps_proportion(1.0, 0.0, 0, 0, 0.05));
    expect_invalid(ps_proportion(0.9, 0.0, 0, 0, 0.2));
    expect_invalid(ps_proportion(0.9, 0.0, 0, 0, 0.0005));
    expect_invalid(ps_proportion(0.9, 0.0, 10, 5, 0.05));  // 10 - 9 = 1 wrong item <= 5
    expect_invalid(ps_proportion(kNaN, 0.0, 1000, 0, 0.05));
    // ceil(49.5) = 50 = N: a census that tolerates errors passes 49 correct of 50.
    expect_invalid(ps_proportion(0.99, 0.0, 50, 2, 0.05));
    expect_invalid(ps_proportion(0.995, 0.0, 100, 1, 0.05));
}

// Rounding the raw product up would give 56 correct items. Five draws from that population are all
// correct with probability 0.0507, above alpha, so the size would become 6, as it does for 0.5501.
TEST(PsProportion, AProductWithinRoundingOfAWholeCountIsThatCount) {
    // 0.55 * 100 is 55.00000000000001 in double: the population at x0 holds 55
    // correct items, and 5 draws all correct with probability 0.0462.
    EXPECT_EQ(ps_proportion(0.55, 0.0, 100, 0, 0.05).n, 5);
    EXPECT_EQ(ps_proportion(0.55, 0.0, 100, 0, 0.05).n,
              ps_proportion(0.5500000000000000001, 0.0, 100, 0, 0.05).n);
    // A share clearly above 0.55 asks for more than 55 correct items.
    EXPECT_EQ(ps_proportion(0.5501, 0.0, 100, 0, 0.05).n, 6);
}

// x1 counts only when it lies strictly between x0 and 1. Equal, lower, too high, infinite and NaN
// values are all replaced by 0.5 * (0.9 + 1) = 0.95.
TEST(PsProportion, AlternativeDefaultsToTheMidpointAboveX0) {
    const SamplePlan midpoint = ps_proportion(0.9, 0.95, 1000, 0, 0.05);
    for (const double x1 : {0.0, 0.9, 0.5, 1.0, 1.5, kNaN, -kInf, kInf}) {
        const SamplePlan plan = ps_proportion(0.9, x1, 1000, 0, 0.05);
        EXPECT_EQ(plan.n, midpoint.n) << x1;
        EXPECT_EQ(bits(plan.power), bits(midpoint.power)) << x1;
    }
    EXPECT_NE(ps_proportion(0.9, 0.97, 1000, 0, 0.05).power, midpoint.power);
}

// A NaN alpha is not rejected, since comparisons with NaN are false.
TEST(PsProportion, NaNAlphaShrinksTheSampleToOne) {
    EXPECT_EQ(ps_proportion(0.9, 0.0, 1000, 0, kNaN).n, 1);
}

// kMin is among the values because n - 1 - kMin does not fit in 32 bits.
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

// The size equals that of the default population: with this many items the draws are nearly
// independent, and 0.9^n decides.
TEST(PsProportion, LargestPopulation) {
    const SamplePlan plan = ps_proportion(0.9, 0.0, kMax, 0, 0.05);
    EXPECT_EQ(plan.n, 29);
    EXPECT_NEAR(plan.power, 0.226, 5e-4);
}

// The ranges reach past the valid input on purpose: N of -1 and 0, x1 on both sides of x0 and
// above 1, and negative allowed errors. Comparing bits lets a NaN cost match its twin.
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

// The probability that a check of n items passes when `correct` of the N
// items are correct, as the planners compute it.
double pass_probability(std::int32_t n, std::int32_t correct, std::int32_t N,
                        std::int32_t allowed_errors) {
    // Passing means at least n - allowed_errors correct items, so the chance is 1 minus that of at
    // most n - 1 - allowed_errors. For n = 29 and no errors allowed, that is 1 minus the tail at
    // 28. When the allowed errors cover the whole sample, the floor of -1 makes the tail 0 and the
    // probability 1.
    return 1 - phyper(std::max(n - 1 - allowed_errors, -1), correct, N - correct, n);
}

struct ClassicCase {
    double x0, alpha;
    std::int32_t sizes[4];  // for 0 to 3 allowed errors
};

TEST(PsProportion, ClassicAttributeSamplingSizes) {
    // For the default population and no errors allowed, the sizes follow from powers of x0:
    // 0.95^58 = 0.051 misses alpha 0.05 and 0.95^59 = 0.048 meets it, hence 59.
    const ClassicCase cases[] = {{0.9, 0.05, {29, 46, 61, 76}},     {0.9, 0.1, {22, 38, 52, 65}},
                                 {0.9, 0.01, {44, 64, 81, 97}},     {0.95, 0.05, {59, 93, 124, 153}},
                                 {0.95, 0.1, {45, 77, 105, 132}},   {0.95, 0.01, {90, 130, 165, 198}},
                                 {0.99, 0.05, {299, 473, 628, 773}}, {0.99, 0.1, {230, 388, 531, 667}},
                                 {0.99, 0.01, {459, 661, 838, 1001}}};
    for (const ClassicCase& c : cases) {
        for (std::int32_t allowed = 0; allowed < 4; ++allowed) {
            EXPECT_EQ(ps_proportion(c.x0, 0.0, 0, allowed, c.alpha).n, c.sizes[allowed])
                << c.x0 << " " << c.alpha << " " << allowed;
        }
    }
}

struct SmallPopulationCase {
    double x0;
    std::int32_t N, allowed_errors, n;
};

TEST(PsProportion, SmallPopulationsSearchPastTheCorrectItems) {
    // Each size lies above K0 = ceil(N * x0); the last three have N - K0 wrong
    // items at x0 just above allowed_errors.
    const SmallPopulationCase cases[] = {
        {0.9, 50, 3, 46}, {0.9, 100, 7, 91}, {0.9, 100, 8, 96}, {0.95, 100, 4, 99}, {0.99, 100, 0, 95}};
    for (const SmallPopulationCase& c : cases) {
        const SamplePlan plan = ps_proportion(c.x0, 0.0, c.N, c.allowed_errors, 0.05);
        EXPECT_EQ(plan.n, c.n) << c.x0 << " " << c.N << " " << c.allowed_errors;
        // The alternative's count of correct items is cut down to a whole number, while K0 is
        // rounded up. For x0 0.9 and N 50 it is 0.95 * 50 = 47.5, so 47. That leaves 3 wrong
        // items, which 3 allowed errors cover, and the power is 1.
        EXPECT_EQ(bits(plan.power), bits(1 - phyper(c.n - 1 - c.allowed_errors,
                                                     static_cast<std::int32_t>(0.5 * (c.x0 + 1) * c.N),
                                                     c.N - static_cast<std::int32_t>(0.5 * (c.x0 + 1) * c.N),
                                                     c.n)));
        const SamplePlan plain =
            ps_proportion(c.x0, 0.0, c.N, c.allowed_errors, 0.05, plain::phyper);
        EXPECT_EQ(plain.n, plan.n);
        EXPECT_EQ(bits(plain.power), bits(plan.power));
    }
    // At x0 = 0.99 the population of 100 holds one wrong item: a check that
    // allows one never fails.
    expect_invalid(ps_proportion(0.99, 0.0, 100, 1, 0.05));
}

TEST(PsProportion, EveryPlanIsTheSmallestSizeThatFits) {
    // Populations of 20 to 5000 items: every plan passes at most alpha at x0
    // and one item fewer passes more often; no check fits exactly when the
    // allowed errors cover the population's wrong items at x0.
    int plans = 0;
    // Up to 400 every population is tried, because there a single item changes K0 / N noticeably;
    // beyond that, steps of 23 keep the loop short.
    for (std::int32_t N = 20; N <= 5000; N += N < 400 ? 1 : 23) {
        for (const double x0 : {0.8, 0.9, 0.95}) {
            const auto K0 = static_cast<std::int32_t>(std::ceil(N * x0));
            for (std::int32_t allowed = 0; allowed <= 5; ++allowed) {
                for (const double alpha : {0.05, 0.1}) {
                    const SamplePlan plan = ps_proportion(x0, 0.0, N, allowed, alpha);
                    // With N 20 and x0 0.9, K0 is 18 and two items are wrong. A check that allows
                    // two errors passes every sample of any size, so no n can bring the
                    // probability down to alpha.
                    if (N - K0 <= allowed) {
                        expect_invalid(plan);
                        continue;
                    }
                    ++plans;
                    ASSERT_LE(pass_probability(plan.n, K0, N, allowed), alpha)
                        << N << " " << x0 << " " << allowed << " " << alpha;
                    // If plan.n - 1 equals the allowed errors, the smaller check passes with
                    // certainty, so the comparison holds there as well.
                    ASSERT_GT(pass_probability(plan.n - 1, K0, N, allowed), alpha)
                        << N << " " << x0 << " " << allowed << " " << alpha;
                }
            }
        }
    }
    // Keeps the loop from succeeding with nearly every case in the invalid branch.
    EXPECT_GT(plans, 20000);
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

// The result is the largest share of correct items whose population passes with probability at
// most alpha: 0.901856^29 is just under 0.05. Of 100 items with one correct, 4 draws find it with
// probability 0.04, but with two correct they find at least one with 0.079, so 0.01 is shown. The
// value -1.0 marks an invalid request, such as a sample of the whole population, whereas 0.0 is a
// valid answer meaning that nothing is shown.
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
                      // At 95 correct items the check passes with probability 0.120.
                      EstimateCase{"ConservativeSide", 73, 100, 2, 0.05, 0.94},
                      // One correct item passes only when it is drawn: 50/100 > 0.05.
                      EstimateCase{"NoCorrectItemShown", 50, 100, 49, 0.05, 0.0},
                      EstimateCase{"OneCorrectItemShown", 4, 100, 3, 0.05, 0.01},
                      EstimateCase{"NaNAlphaShowsNothing", 29, 1000, 0, kNaN, 0.0},
                      // No sample passes; the search's upper end N is never probed.
                      EstimateCase{"NegativeAllowedErrors", 5, 1000, -1, 0.05, 0.999},
                      EstimateCase{"LowestAllowedErrors", 5, 1000, kMin, 0.05, 0.999}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PsEstProportion, ShowsTheLargestCountThatPassesAtMostAlpha) {
    std::mt19937_64 engine(20);
    for (int i = 0; i < 400; ++i) {
        const std::int32_t N = std::uniform_int_distribution<std::int32_t>(3, 20000)(engine);
        const std::int32_t n = std::uniform_int_distribution<std::int32_t>(1, std::min(N - 1, 2000))(engine);
        // Keeping the allowed errors below n, and n below N, makes each request valid, so the -1.0
        // result can't occur here.
        const std::int32_t allowed =
            std::uniform_int_distribution<std::int32_t>(0, std::min(n - 1, 10))(engine);
        const double alpha = std::uniform_real_distribution<double>(0.001, 0.1)(engine);
        const double shown = ps_est_proportion(n, N, allowed, alpha);
        // Rounding recovers the whole count K from the share; the next line confirms that the
        // share is exactly K / N. Then K must meet alpha while K + 1 must not.
        const auto K = static_cast<std::int32_t>(std::lround(shown * N));
        ASSERT_EQ(shown, static_cast<double>(K) / N);
        ASSERT_LE(pass_probability(n, K, N, allowed), alpha) << n << " " << N << " " << allowed;
        ASSERT_GT(pass_probability(n, K + 1, N, allowed), alpha) << n << " " << N << " " << allowed;
        ASSERT_EQ(bits(ps_est_proportion(n, N, allowed, alpha, plain::phyper)), bits(shown));
    }
}

TEST(PsEstProportion, RoundTripWithThePlanner) {
    // A passed planned check shows at least the K0 correct items planned
    // for, and a check of one item fewer shows less.
    std::mt19937_64 engine(21);
    for (int i = 0; i < 300; ++i) {
        const double x0 = std::uniform_real_distribution<double>(0.5, 0.99)(engine);
        const std::int32_t N = std::uniform_int_distribution<std::int32_t>(20, 20000)(engine);
        const std::int32_t allowed = std::uniform_int_distribution<std::int32_t>(0, 5)(engine);
        const double alpha = std::uniform_real_distribution<double>(0.001, 0.1)(engine);
        const SamplePlan plan = ps_proportion(x0, 0.0, N, allowed, alpha);
        // Invalid plans have a negative n, and a sample of the whole population is no valid
        // request for the estimate, so neither can make the round trip.
        if (plan.n < 0 || plan.n >= N) {
            continue;
        }
        const auto K0 = static_cast<std::int32_t>(std::ceil(N * x0));
        const double shown = ps_est_proportion(plan.n, N, allowed, alpha);
        // Planning for 0.9 of 1000 items gives n = 29, and a passed check of 29 shows 0.903. The
        // shown share may exceed the planned one because n moves in whole items.
        ASSERT_GE(shown, static_cast<double>(K0) / N) << x0 << " " << N << " " << allowed;
        ASSERT_LT(ps_est_proportion(plan.n - 1, N, allowed, alpha), static_cast<double>(K0) / N)
            << x0 << " " << N << " " << allowed;
    }
}

// phyper in full for every probe: the planners' comparisons as they were
// before bounds settled them (phyper itself equals the plain sum).
double full_phyper(std::int32_t q, std::int32_t K, std::int32_t N_minus_K, std::int32_t n) {
    return phyper(q, K, N_minus_K, n);
}

// Random planner calls up to the largest population, where the bounds from
// the short tail of errors settle most comparisons.
struct PlannerCall {
    double x0, x1, alpha;
    std::int32_t N, allowed, n;
};

std::vector<PlannerCall> large_planner_calls(int count, std::uint64_t seed) {
    std::mt19937_64 engine(seed);
    const auto uniform = [&](double lo, double hi) {
        return std::uniform_real_distribution<double>(lo, hi)(engine);
    };
    std::vector<PlannerCall> calls;
    for (int i = 0; i < count; ++i) {
        const auto N = static_cast<std::int32_t>(std::exp(uniform(std::log(1e3), std::log(double(kMax)))));
        // The exponential lies between 1 and 3000, so the allowed errors run from 0 to 2999, with
        // small values as likely as large ones on a log scale.
        const auto allowed = static_cast<std::int32_t>(std::exp(uniform(0.0, std::log(3000.0)))) - 1;
        // n starts at two above the allowed errors, but the cap at N - 1 can bring it below them
        // again in a small population. Such requests are invalid and must be so with both tails.
        const auto n = static_cast<std::int32_t>(std::exp(uniform(std::log(allowed + 2.0), std::log(2e5))));
        calls.push_back({uniform(0.8, 0.9995), uniform(0.8, 1.0), uniform(0.001, 0.1), N, allowed,
                         std::min(n, N - 1)});
    }
    return calls;
}

TEST(Planners, EqualTheirFullSumsOnLargePopulationsBitForBit) {
    for (const PlannerCall& c : large_planner_calls(150, 31)) {
        const SamplePlan fast = ps_proportion(c.x0, c.x1, c.N, c.allowed, c.alpha);
        const SamplePlan full = ps_proportion(c.x0, c.x1, c.N, c.allowed, c.alpha, full_phyper);
        ASSERT_EQ(fast.n, full.n) << c.x0 << " " << c.N << " " << c.allowed;
        ASSERT_EQ(bits(fast.power), bits(full.power)) << c.x0 << " " << c.N << " " << c.allowed;
        // kappa0 in (0.5, 0.7): the accuracy it asks for at the base rate.
        const double kappa0 = c.x0 - 0.3;
        const SamplePlan kappa = ps_kappa(kappa0, 0.5, 0.0, c.N, c.allowed, c.alpha);
        const SamplePlan kappa_full =
            ps_kappa(kappa0, 0.5, 0.0, c.N, c.allowed, c.alpha, full_phyper);
        ASSERT_EQ(kappa.n, kappa_full.n) << kappa0 << " " << c.N << " " << c.allowed;
        ASSERT_EQ(bits(kappa.power), bits(kappa_full.power));
        // The estimate is checked on the call's own random n, not on the planned size, so the two
        // searches are tested independently.
        ASSERT_EQ(bits(ps_est_proportion(c.n, c.N, c.allowed, c.alpha)),
                  bits(ps_est_proportion(c.n, c.N, c.allowed, c.alpha, full_phyper)))
            << c.n << " " << c.N << " " << c.allowed;
        // The kappa of a shown proportion below the base rate's is no kappa.
        const auto est_kappa = [&](LowerTail tail) {
            try {
                return bits(ps_est_kappa(c.n, 0.5, c.N, c.allowed, c.alpha, tail));
            } catch (const std::domain_error&) {
                // A domain error becomes 0 for either tail, so a call that fails with just one of
                // them shows up as a difference unless the other's kappa is itself 0.0.
                return std::uint64_t{0};
            }
        };
        ASSERT_EQ(est_kappa(phyper), est_kappa(full_phyper));
    }
}

// The first two calls have a bad alpha and the last two a kappa at the ends of its open interval.
// Returning a plan instead of throwing shows that these are checked before the base rate is used.
TEST(PsKappa, InvalidAlphaOrKappaNeverConsultsRange) {
    // A NaN base rate would make range fail if it were consulted.
    expect_invalid(ps_kappa(0.6, kNaN, 0.0, 0, 0, 0.2));
    expect_invalid(ps_kappa(0.6, kNaN, 0.0, 0, 0, 0.0005));
    expect_invalid(ps_kappa(0.0, 5.0, 0.0, 0, 0, 0.05));
    expect_invalid(ps_kappa(1.0, 5.0, 0.0, 0, 0, 0.05));
}

// Populations with fewer correct items pass less often, so a check that holds alpha at the highest
// accuracy compatible with kappa0 also holds it at the lower ones.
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

// The highest value of the empty result is -1e300, which as x0 is far below any accepted share, so
// the planner's own check reports it without an exception.
TEST(PsKappa, UnscannableRangeGivesTheInvalidPlan) {
    // range returns (1e300, -1e300) for a free interval too narrow to scan.
    expect_invalid(ps_kappa(0.5, 5e-7, 0.0, 0, 0, 0.05));
}

// The kappa and alpha are valid here, so the base rate of 2.0 reaches range, and its exception
// passes through with its message unchanged.
TEST(PsKappa, ErrorsOfRangePropagate) {
    try {
        ps_kappa(0.5, 2.0, 0.0, 0, 0, 0.05);
        FAIL() << "no error";
    } catch (const std::domain_error& e) {
        EXPECT_STREQ(e.what(), "range: invalid key range");
    }
}

// These requests allow as many errors as there are items, have an empty sample, sample the whole
// population or use too large an alpha. The estimate of the proportion is -1.0 for each, and that
// value is returned as it is.
TEST(PsEstKappa, InvalidRequestsNeverConsultRange) {
    EXPECT_EQ(ps_est_kappa(10, kNaN, 0, 10, 0.05), -1.0);
    EXPECT_EQ(ps_est_kappa(0, kNaN, 0, -1, 0.05), -1.0);
    EXPECT_EQ(ps_est_kappa(1000, kNaN, 1000, 0, 0.05), -1.0);
    EXPECT_EQ(ps_est_kappa(29, kNaN, 1000, 0, 0.2), -1.0);
}

// The 0.903 is what 29 correct items out of 1000 show at alpha 0.05. Many matrices share that
// accuracy and base rate, and only the lowest of their kappas is certain. A base rate too small to
// scan hands on the empty result's lowest value, 1e300.
TEST(PsEstKappa, LowestKappaAtTheShownAccuracy) {
    EXPECT_EQ(ps_est_kappa(29, 0.2, 1000, 0, 0.05),
              range("baserate", "accuracy", "kappa", 0.2, 0.903).lowest);
    EXPECT_EQ(ps_est_kappa(29, 5e-7, 1000, 0, 0.05), 1e300);
}

TEST(PsEstKappa, AccuracyZeroReachesRange) {
    // ps_est_proportion(1, 2) is 0.0, and range rejects accuracy 0 at b1 0.5.
    try {
        // The shown proportion 0.0 is a valid estimate, unlike -1.0, so it is passed on to range
        // as an accuracy.
        ps_est_kappa(1, 0.5, 2, 0, 0.05);
        FAIL() << "no error";
    } catch (const std::domain_error& e) {
        EXPECT_STREQ(e.what(), "range: invalid confusion matrix");
    }
}

}  // namespace
}  // namespace velmara

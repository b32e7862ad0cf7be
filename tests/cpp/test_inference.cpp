/*
 * Checks the hypergeometric lower tail phyper, its cheap bounds phyper_bounds, the log_choose
 * terms beneath them and the interval hyper_range that searches over such tails. Hand-computed
 * cases fix the edges of the domain; seeded random arguments then compare the fast code with plain
 * or full sums, bit for bit. TailArguments and central_tails produce those arguments, the first
 * across and beyond the domain, the second around the mode of large populations.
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

#include "inference/hypergeometric.h"
#include "inference/internal.h"
#include "plain_inference.h"

namespace velmara {
namespace {

constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();

// Comparing bit patterns tells 0.0 from -0.0 and lets equal NaNs match, neither of which == does.
std::uint64_t bits(double value) { return std::bit_cast<std::uint64_t>(value); }

// A choice outside 0 to a has no ways, and -1e300 stands in for the logarithm of zero. For 5 over
// 2 the result is log(120 / (2 * 6)) = log(10). The exact comparisons also fix the order of the
// two subtractions, since another order can round differently.
TEST(LogChoose, ValuesAndDomain) {
    EXPECT_EQ(log_choose(5, -1), -1e300);
    EXPECT_EQ(log_choose(5, 6), -1e300);
    EXPECT_EQ(log_choose(-1, -2), -1e300);
    EXPECT_EQ(bits(log_choose(0, 0)), bits(0.0));
    EXPECT_EQ(bits(log_choose(9, 9)), bits(0.0));
    EXPECT_EQ(log_choose(5, 2), (std::lgamma(6.0) - std::lgamma(3.0)) - std::lgamma(4.0));
    EXPECT_NEAR(log_choose(5, 2), std::log(10.0), 1e-14);
    // a + 1 is formed without overflow.
    EXPECT_EQ(log_choose(kMax, 1),
              (std::lgamma(2147483648.0) - std::lgamma(2.0)) - std::lgamma(2147483647.0));
    // lgamma(2^31) is about 4.4e10, where neighbouring doubles lie about 7.6e-6 apart, so the
    // difference can't be held to a tighter tolerance such as the 1e-14 above.
    EXPECT_NEAR(log_choose(kMax, 1), std::log(2147483647.0), 1e-4);
}

struct TailCase {
    const char* name;
    std::int32_t q, K, N_minus_K, n;
    double expected;
};

class PhyperTest : public ::testing::TestWithParam<TailCase> {};

TEST_P(PhyperTest, ExactValue) {
    const TailCase& c = GetParam();
    EXPECT_EQ(phyper(c.q, c.K, c.N_minus_K, c.n), c.expected);
}

// Arguments outside the domain give probability 0.0 instead of an error. With everything zero, the
// only outcome is zero items drawn, and q = 0 includes it.
INSTANTIATE_TEST_SUITE_P(
    EdgeCases, PhyperTest,
    ::testing::Values(TailCase{"NegativeQ", -1, 3, 4, 3, 0.0},
                      TailCase{"LowestQ", kMin, 0, 0, 0, 0.0},
                      TailCase{"AllZero", 0, 0, 0, 0, 1.0},
                      TailCase{"SampleAbovePopulation", 3, 1, 1, 3, 0.0},
                      TailCase{"NegativeK", 1, -1, 4, 2, 0.0},
                      TailCase{"NegativeNMinusK", 1, 4, -1, 2, 0.0},
                      TailCase{"NegativeSample", 3, 3, 4, -1, 0.0},
                      // One term at index 2^31 - 1: the index must not overflow.
                      TailCase{"OneTermAtTheTopIndex", kMax, kMax, 0, kMax, 1.0}),
    [](const auto& info) { return std::string(info.param.name); });

// Of the 35 ways to draw 3 items out of 7, one takes all three of the K = 3, so at most 2 of them
// appear with probability 34/35. A q of 5 lies past the last possible outcome and must sum the
// same terms as q = 3.
TEST(Phyper, SmallSums) {
    EXPECT_NEAR(phyper(2, 3, 4, 3), 34.0 / 35.0, 1e-15);
    // The full sum is whatever it rounds to: the cap only lowers it to 1.0.
    const double full = phyper(5, 3, 4, 3);
    EXPECT_LE(full, 1.0);
    EXPECT_EQ(full, plain::phyper(5, 3, 4, 3));
    EXPECT_EQ(phyper(3, 3, 4, 3), full);
}

TEST(Phyper, PopulationBeyondThe32BitRange) {
    // K + N_minus_K = 2^32 - 2: two equal terms.
    EXPECT_NEAR(phyper(0, kMax, kMax, 1), 0.5, 1e-6);
    EXPECT_EQ(phyper(1, kMax, kMax, 1), plain::phyper(1, kMax, kMax, 1));
}

// Random arguments of several shapes, most with a bounded number of terms so
// that the plain sum stays affordable, many with large populations.
class TailArguments {
public:
    // The engine's sequence is fixed by the seed, but the standard leaves the algorithms of the
    // distributions open, so another standard library can yield other arguments.
    explicit TailArguments(std::uint64_t seed) : engine_(seed) {}

    struct Args {
        std::int32_t q, K, N_minus_K, n;
    };

    // Picks one of five shapes with equal chance. Every call advances the shared engine, so adding
    // or removing a draw changes all the arguments after it.
    Args next() {
        switch (pick(0, 4)) {
            // The distribution needs lo <= hi. Flooring the counts at 0 and adding 2 keeps n's
            // upper end at 2 or more, and q's upper end n + 2 is never below 0, even at n = -2.
            case 0: {  // small, including arguments outside the domain
                const std::int32_t K = pick(-2, 60), N_minus_K = pick(-2, 60);
                const std::int32_t n = pick(-2, std::max(K, 0) + std::max(N_minus_K, 0) + 2);
                return {pick(-2, n + 2), K, N_minus_K, n};
            }
            case 1: {  // medium populations, the bound anywhere in the support
                const std::int32_t K = log_pick(100000), N_minus_K = log_pick(100000);
                const std::int32_t n = pick(0, std::min(K + N_minus_K, 40000));
                return {pick(0, n), K, N_minus_K, n};
            }
            // The mean is n * K / population and the spread is that of independent draws, plus 1
            // so that it can't be zero. An empty population is divided by 1 to avoid 0 / 0. The
            // clamp comes before the cast, because converting an out-of-range double to an integer
            // is undefined.
            case 2: {  // medium populations, the bound a few spreads around the mode
                const std::int32_t K = log_pick(200000), N_minus_K = log_pick(200000);
                const std::int32_t n = log_pick(std::min(K + N_minus_K, 20000));
                const double population = double(K) + N_minus_K;
                const double mean = n * (K / std::max(population, 1.0));
                const double spread = std::sqrt(mean * (N_minus_K / std::max(population, 1.0))) + 1;
                const double q = mean + spread * std::normal_distribution<double>(0, 8)(engine_);
                return {static_cast<std::int32_t>(std::clamp(q, -1.0, double(n))), K, N_minus_K, n};
            }
            // A sample of at most 5000 has at most 5001 outcomes, while K + N_minus_K may pass the
            // 32-bit range.
            case 3: {  // large populations, small samples
                const std::int32_t K = log_pick(kMax), N_minus_K = log_pick(kMax);
                const std::int32_t n = log_pick(5000);
                return {pick(0, n), K, N_minus_K, n};
            }
            // With at most 5000 items left out, the outcomes run from n - N_minus_K to K at the
            // widest, again at most 5001 values. Drawing N_minus_K from what K leaves below kMax
            // keeps the sum within 32 bits. The floor at 0 matters when more items would be left
            // out than exist.
            default: {  // large populations, samples that leave a few items out
                const std::int32_t K = log_pick(kMax), N_minus_K = log_pick(kMax - K);
                const std::int32_t n = std::max(0, K + N_minus_K - log_pick(5000));
                return {pick(0, kMax), K, N_minus_K, n};
            }
        }
    }

private:
    std::int32_t pick(std::int32_t lo, std::int32_t hi) {
        return std::uniform_int_distribution<std::int32_t>(lo, hi)(engine_);
    }
    // Log-uniform in [0, hi].
    std::int32_t log_pick(std::int32_t hi) {
        // x runs from 1 to hi + 1, so x - 1 covers 0 to hi, and the min catches rounding at the
        // top. For hi = 5000 about half the results lie below 70, the square root of 5001. Adding
        // 1.0 in double keeps hi = kMax from overflowing.
        const double x = std::exp(std::uniform_real_distribution<double>(0, std::log(hi + 1.0))(engine_));
        return static_cast<std::int32_t>(std::min(x - 1, double(hi)));
    }

    std::mt19937_64 engine_;
};

// Equal bits mean that the fast sum must keep every rounding of the plain one, not only its value
// to some tolerance. ASSERT stops at the first mismatch and prints the call that reproduces it.
TEST(Phyper, EqualsThePlainSumBitForBit) {
    TailArguments arguments(20260101);
    for (int i = 0; i < 10000; ++i) {
        const auto a = arguments.next();
        ASSERT_EQ(bits(phyper(a.q, a.K, a.N_minus_K, a.n)),
                  bits(plain::phyper(a.q, a.K, a.N_minus_K, a.n)))
            << "phyper(" << a.q << ", " << a.K << ", " << a.N_minus_K << ", " << a.n << ")";
    }
}

TEST(Phyper, StaysAProbabilityOnHugeSums) {
    // Sums too long for the plain form: probabilities, monotone in q, about
    // one half at the mode of this symmetric distribution.
    constexpr std::int32_t half = 1073741823;
    double previous = 0.0;
    // The values of q must ascend, as each probability is compared with the one before. The last
    // lies past every outcome, so previous ends as the full sum, which is checked below.
    for (const std::int32_t q : {0, 536800000, 536870911, 536900000, half, kMax}) {
        const double p = phyper(q, half, half, half);
        EXPECT_GE(p, previous) << q;
        EXPECT_LE(p, 1.0) << q;
        previous = p;
    }
    // The outcomes 0 to 2^30 - 1 are symmetric about 536870911.5, so exactly half the probability
    // lies at or below 536870911.
    EXPECT_NEAR(phyper(536870911, half, half, half), 0.5, 1e-4);
    // The lgamma differences of such populations carry errors near 1e-5.
    EXPECT_NEAR(previous, 1.0, 1e-4);
    EXPECT_NEAR(phyper(kMax, kMax, kMax, kMax), 1.0, 1e-4);
}

struct IntervalCase {
    const char* name;
    std::int32_t n_pos, n, N;
    double alpha;
    double lower, mean, upper;
};

class HyperRangeTest : public ::testing::TestWithParam<IntervalCase> {};

TEST_P(HyperRangeTest, Bounds) {
    const IntervalCase& c = GetParam();
    const ValueInterval v = hyper_range(c.n_pos, c.n, c.N, c.alpha);
    EXPECT_EQ(v.lower, c.lower);
    EXPECT_EQ(v.mean, c.mean);
    EXPECT_EQ(v.upper, c.upper);
}

// The bounds are written as 1 minus a share of the other items because the comparison is exact: 1
// - 92.0 / 100 is not the same double as 0.08. For none of ten in 1000 the upper bound means 309
// positives, where ten draws show none with probability of about 0.691^10 = 0.025, half of alpha.
// Without a search only what the sample proves remains: at least the 5 positives seen, and at most
// 100 - 15 = 85.
INSTANTIATE_TEST_SUITE_P(
    EdgeCases, HyperRangeTest,
    ::testing::Values(
        IntervalCase{"EmptySample", 0, 0, 100, 0.05, 0.0, 0.0, 1.0},
        IntervalCase{"WholePopulation", 7, 100, 100, 0.05, 1 - 93.0 / 100, 0.07, 1 - 93.0 / 100},
        IntervalCase{"FiveOfTwenty", 5, 20, 100, 0.05, 1 - 92.0 / 100, 0.25, 1 - 53.0 / 100},
        IntervalCase{"FiveOfTwentyAlpha10", 5, 20, 100, 0.10, 1 - 90.0 / 100, 0.25, 1 - 55.0 / 100},
        IntervalCase{"NoneOfTen", 0, 10, 1000, 0.05, 0.0, 0.0, 1 - 691.0 / 1000},
        IntervalCase{"NoneOfTenN1002", 0, 10, 1002, 0.05, 0.0, 0.0, 1 - 694.0 / 1002},
        // A NaN alpha runs no search.
        IntervalCase{"NaNAlpha", 5, 20, 100, std::nan(""), 1 - 95.0 / 100, 0.25, 1 - 15.0 / 100}),
    [](const auto& info) { return std::string(info.param.name); });

// An empty population is accepted, and its bounds, as shares of zero items, are NaN. The mean of
// an empty sample is still 0.0.
TEST(HyperRange, EmptyPopulationGivesNaNBounds) {
    const ValueInterval v = hyper_range(0, 0, 0, 0.05);
    EXPECT_TRUE(std::isnan(v.lower));
    EXPECT_EQ(v.mean, 0.0);
    EXPECT_TRUE(std::isnan(v.upper));
}

// n_pos and n are 64 bits wide so that an oversized count reaches the check whole instead of
// wrapped.
struct InvalidInterval {
    const char* name;
    std::int64_t n_pos, n;
    std::int32_t N;
    double alpha;
};

class HyperRangeInvalidTest : public ::testing::TestWithParam<InvalidInterval> {};

// Only std::domain_error is caught. An exception of another type escapes and fails the test, so
// the kind is checked along with the text.
TEST_P(HyperRangeInvalidTest, Message) {
    const InvalidInterval& c = GetParam();
    try {
        hyper_range(c.n_pos, c.n, c.N, c.alpha);
        FAIL() << "no error";
    } catch (const std::domain_error& e) {
        EXPECT_STREQ(e.what(), "hyper_range: invalid input parameters");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rejected, HyperRangeInvalidTest,
    ::testing::Values(InvalidInterval{"PositivesAboveSample", 6, 5, 100, 0.05},
                      InvalidInterval{"SampleAbovePopulation", 5, 101, 100, 0.05},
                      InvalidInterval{"NegativePositives", -1, 5, 100, 0.05},
                      InvalidInterval{"AlphaZero", 1, 5, 100, 0.0},
                      InvalidInterval{"AlphaOne", 1, 5, 100, 1.0},
                      InvalidInterval{"NegativeAlpha", 1, 5, 100, -0.5},
                      // A sum of two 32-bit counts past the 32-bit range.
                      InvalidInterval{"SampleBeyond32Bits", 0, std::int64_t{kMax} + 5, kMax, 0.05}),
    [](const auto& info) { return std::string(info.param.name); });

// Adding two population counts near 2^31 to find a midpoint would overflow 32 bits. The sample's
// share is 1000 / 100000 = 0.01, which the bounds must enclose.
TEST(HyperRange, MidpointsNear2To31) {
    const ValueInterval v = hyper_range(1000, 100000, kMax, 0.05);
    EXPECT_GT(v.lower, 0.0);
    EXPECT_LT(v.lower, 0.01);
    EXPECT_GT(v.upper, 0.01);
    EXPECT_LT(v.upper, 1.0);
}

// The last argument replaces the tail function that the searches call. Samples of at most 1500
// keep the plain sums short.
TEST(HyperRange, EqualsItsPlainFormBitForBit) {
    std::mt19937_64 engine(7);
    for (int i = 0; i < 60; ++i) {
        const std::int32_t N = std::uniform_int_distribution<std::int32_t>(1, 6000)(engine);
        const std::int32_t n = std::uniform_int_distribution<std::int32_t>(0, std::min(N, 1500))(engine);
        const std::int32_t n_pos = std::uniform_int_distribution<std::int32_t>(0, n)(engine);
        const double alpha = std::uniform_real_distribution<double>(0.001, 0.3)(engine);
        const ValueInterval fast = hyper_range(n_pos, n, N, alpha);
        const ValueInterval plain = hyper_range(n_pos, n, N, alpha, plain::phyper);
        ASSERT_EQ(bits(fast.lower), bits(plain.lower)) << n_pos << " " << n << " " << N;
        ASSERT_EQ(bits(fast.upper), bits(plain.upper)) << n_pos << " " << n << " " << N;
    }
}

// The bounds of phyper_bounds, and so hyper_range's searches, rest on
// lgamma_r erring by at most a few units in the last place for whole
// numbers; here against the wider long double.
TEST(LogChoose, LgammaOfWholeNumbersIsWithinTwoUnitsInTheLastPlace) {
    // Where long double has no more digits than double, the reference would carry the same errors
    // as the value under test.
    if (std::numeric_limits<long double>::digits < 64) {
        GTEST_SKIP() << "long double is no wider than double here";
    }
    std::mt19937_64 engine(11);
    for (int i = 0; i < 200000; ++i) {
        // The first 2000 rounds take each number from 2 to 2001; later rounds draw up to limits
        // from 4 to 2^31. Starting at 2 avoids lgamma(1) and lgamma(2), which are zero and would
        // make the unit in the last place vanishingly small.
        const std::int64_t a = i < 2000 ? i + 2
                                        : std::uniform_int_distribution<std::int64_t>(
                                              2, std::int64_t{1} << (2 + i % 30))(engine);
        int sign;
        const double value = lgamma_r(static_cast<double>(a + 1), &sign);
        const long double wide = lgammal(static_cast<long double>(a + 1));
        const double ulp = std::nextafter(value, INFINITY) - value;
        ASSERT_LE(static_cast<double>(std::fabs(value - wide)), 2 * ulp) << a;
    }
}

// Tails a few spreads around the mode of large populations: sums of
// thousands to hundreds of thousands of terms.
std::vector<TailArguments::Args> central_tails(int count, std::uint64_t seed) {
    std::mt19937_64 engine(seed);
    const auto uniform = [&](double lo, double hi) {
        return std::uniform_real_distribution<double>(lo, hi)(engine);
    };
    std::vector<TailArguments::Args> tails;
    while (static_cast<int>(tails.size()) < count) {
        const double N = std::exp(uniform(std::log(1e5), std::log(double(kMax))));
        const double n = std::exp(uniform(std::log(40.0), std::log(std::min(N, 4e6))));
        const double share = uniform(0.0, 1.0);
        // The spread of draws without replacement: a sample of 10000 from 20000 at share 0.5 gives
        // sqrt(10000 * 0.25 * 0.5), about 35. The last factor shrinks to zero as the sample nears
        // the whole population.
        const double spread = std::sqrt(n * share * (1 - share) * (1 - n / N));
        const double q = n * share + spread * std::normal_distribution<double>(0, 4)(engine);
        // K is cut to a whole number and N_minus_K takes the rest, so the two add up to the whole
        // part of N.
        const auto K = static_cast<std::int32_t>(share * N);
        tails.push_back({static_cast<std::int32_t>(std::clamp(q, -1.0, n)), K,
                         static_cast<std::int32_t>(N) - K, static_cast<std::int32_t>(n)});
    }
    return tails;
}

struct BoundsCase {
    const char* name;
    BoundsFrom from;
    double width;  // the widest bounds, as a share of the tail
};

class PhyperBoundsTest : public ::testing::TestWithParam<BoundsCase> {};

// phyper_bounds returns false when it gives no bounds, and such a tail is skipped. The count at
// the end keeps the test from passing with most tails skipped.
TEST_P(PhyperBoundsTest, HoldTheTailAndAreNarrow) {
    const BoundsCase& c = GetParam();
    int bounded = 0;
    for (const TailArguments::Args& a : central_tails(3000, 23)) {
        double lower = 0;
        double upper = 0;
        if (!phyper_bounds(a.q, a.K, a.N_minus_K, a.n, lower, upper, c.from)) {
            continue;
        }
        ++bounded;
        const double tail = phyper(a.q, a.K, a.N_minus_K, a.n);
        ASSERT_LE(lower, tail) << a.q << " " << a.K << " " << a.N_minus_K << " " << a.n;
        ASSERT_LE(tail, upper) << a.q << " " << a.K << " " << a.N_minus_K << " " << a.n;
        // The small absolute allowance is for tails so near zero that a relative width would be
        // meaningless.
        ASSERT_LE(upper - lower, c.width * tail + 1e-280)
            << a.q << " " << a.K << " " << a.N_minus_K << " " << a.n;
    }
    EXPECT_GT(bounded, 2500);
}

INSTANTIATE_TEST_SUITE_P(
    Sources, PhyperBoundsTest,
    ::testing::Values(BoundsCase{"Ratios", BoundsFrom::ratios, 1e-3},
                      BoundsCase{"Terms", BoundsFrom::terms, 1e-8}),
    [](const auto& info) { return std::string(info.param.name); });

// The bounds from the terms past q hold the tail, for the planners' tails:
// populations mostly correct, q near the count of correct items a sample
// of them shows.
TEST(PhyperBounds, FromTheUpperTailHoldTheTail) {
    std::mt19937_64 engine(29);
    const auto uniform = [&](double lo, double hi) {
        return std::uniform_real_distribution<double>(lo, hi)(engine);
    };
    int bounded = 0;
    int narrow = 0;
    for (int i = 0; i < 3000; ++i) {
        const double N = std::exp(uniform(std::log(1e3), std::log(double(kMax))));
        const double n = std::exp(uniform(std::log(2.0), std::log(std::min(N, 1e6))));
        const double share = uniform(0.5, 1.0);
        const double spread = std::sqrt(n * share * (1 - share) * (1 - n / N));
        // One in four far out, where the terms past q underflow or those up to q do.
        const double deviations = i % 4 == 0 ? 60.0 : 4.0;
        const double q = n * share + spread * std::normal_distribution<double>(0, deviations)(engine);
        const auto K = static_cast<std::int32_t>(share * N);
        const TailArguments::Args a{static_cast<std::int32_t>(std::clamp(q, 0.0, n)), K,
                                    static_cast<std::int32_t>(N) - K, static_cast<std::int32_t>(n)};
        double lower = 0;
        double upper = 0;
        if (!phyper_bounds(a.q, a.K, a.N_minus_K, a.n, lower, upper, BoundsFrom::upper_tail)) {
            continue;  // no term up to q
        }
        ++bounded;
        const double tail = phyper(a.q, a.K, a.N_minus_K, a.n);
        ASSERT_LE(lower, tail) << a.q << " " << a.K << " " << a.N_minus_K << " " << a.n;
        ASSERT_LE(tail, upper) << a.q << " " << a.K << " " << a.N_minus_K << " " << a.n;
        // The width is absolute here, not a share of the tail: an error in the sum past q enters 1
        // minus that sum unscaled.
        narrow += upper - lower <= 1e-3;
    }
    EXPECT_GT(bounded, 2900);
    // As wide as the shared error of the exponents, which grows with the
    // population: about 5e-4 near 2^31.
    EXPECT_EQ(narrow, bounded);
}

// The searches settle most comparisons by bounds and end the sums early;
// their intervals are those of the searches that sum every tail in full.
TEST(HyperRange, SettledComparisonsGiveTheIntervalsOfFullSums) {
    // Returns what phyper returns but is a callable of its own, which hyper_range gets in place of
    // its default tail.
    const LowerTail full_sums = [](std::int32_t q, std::int32_t K, std::int32_t N_minus_K,
                                   std::int32_t n) { return phyper(q, K, N_minus_K, n); };
    std::mt19937_64 engine(17);
    struct Case {
        std::int32_t n_pos, n, N;
        double alpha;
    };
    // The fixed cases cover a very large sample, samples with no positives and with nothing else,
    // and a handful of positives in a sample of two thirds of the population. Random cases fill
    // the list up to 120.
    std::vector<Case> cases = {{30000000, 100000000, 1000000000, 0.05}, {0, 100000, kMax, 0.05},
                               {100000, 100000, kMax, 0.05}, {5, 200000, 300000, 0.01}};
    while (cases.size() < 120) {
        const auto N = static_cast<std::int32_t>(
            std::exp(std::uniform_real_distribution<double>(std::log(1e4), std::log(double(kMax)))(engine)));
        const auto n = static_cast<std::int32_t>(std::exp(std::uniform_real_distribution<double>(
            std::log(40.0), std::log(std::min(double(N), 2e6)))(engine)));
        // Cubing moves the shares towards zero: half of them fall below 0.5^3 = 0.125.
        const double share = std::pow(std::uniform_real_distribution<double>(0, 1)(engine), 3);
        const auto n_pos = static_cast<std::int32_t>(share * n);
        cases.push_back({n_pos, n, N, std::uniform_real_distribution<double>(1e-6, 0.5)(engine)});
    }
    for (const Case& c : cases) {
        const ValueInterval fast = hyper_range(c.n_pos, c.n, c.N, c.alpha);
        const ValueInterval full = hyper_range(c.n_pos, c.n, c.N, c.alpha, full_sums);
        ASSERT_EQ(bits(fast.lower), bits(full.lower)) << c.n_pos << " " << c.n << " " << c.N;
        ASSERT_EQ(bits(fast.upper), bits(full.upper)) << c.n_pos << " " << c.n << " " << c.N;
    }
}

}  // namespace
}  // namespace velmara

/*
 * Checks the bootstrap from its random primitives up to whole results, and then the paired swap
 * test. Known outputs fix the engine, the integer mapping and the shuffle; the fast routines are
 * then run beside the plain forms, or the standard library, from equal engine states. Comparing
 * the engines afterwards matters as much as comparing the values, because a routine that consumes
 * one output more or less would shift each later resample. Full results are compared by bit
 * pattern, while the swap test is held to p-values worked out by hand.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bootstrap/bootstrap.h"
#include "bootstrap/draws.h"
#include "bootstrap/paired_swap.h"
#include "bootstrap/summary.h"
#include "plain_bootstrap.h"

namespace velmara {
namespace {

using Items = std::vector<std::uint32_t>;

// Copying into Items lets the result outlive the local shuffle.
Items shuffled(Engine32& engine, std::uint32_t n, std::size_t k) {
    ShuffledPrefix shuffle(n, k);
    const auto prefix = shuffle.draw(engine);
    return Items(prefix.begin(), prefix.end());
}

TEST(Engine32, FirstOutputsOfSeed42) {
    Engine32 engine = make_bootstrap_engine();
    EXPECT_EQ(engine(), 1608637542u);
    EXPECT_EQ(engine(), 3421126067u);
    EXPECT_EQ(engine(), 4083286876u);
}

// The first three items follow from the engine outputs checked above, scaled to 100 values:
// 1608637542 * 100 / 2^32 is 37.45, cut to 37, and the next two outputs give 79.65 and 95.07.
TEST(UniformInt, FirstItemsDrawnFromAHundred) {
    Engine32 engine = make_bootstrap_engine();
    Items drawn;
    for (int i = 0; i < 5; ++i) {
        drawn.push_back(uniform_int(engine, 0, 99));
    }
    EXPECT_EQ(drawn, (Items{37, 79, 95, 18, 73}));
}

// Returning 7 early without touching the engine would give the right value but leave each later
// draw one output behind.
TEST(UniformInt, SingleValueRangeStillConsumesAnOutput) {
    Engine32 engine = make_bootstrap_engine();
    Engine32 reference = make_bootstrap_engine();
    EXPECT_EQ(uniform_int(engine, 7, 7), 7u);
    reference.discard(1);
    EXPECT_EQ(engine, reference);
}

struct ShuffleCase {
    std::uint32_t n;
    // Expected start of the shuffled sequence; its length is also the prefix length asked for.
    Items first;
};

void PrintTo(const ShuffleCase& c, std::ostream* os) { *os << "shuffle of " << c.n << " items"; }

class ShuffleFromSeed42 : public ::testing::TestWithParam<ShuffleCase> {};

TEST_P(ShuffleFromSeed42, PlacesTheKnownItemsFirst) {
    const ShuffleCase& c = GetParam();
    Engine32 fast_engine = make_bootstrap_engine();
    EXPECT_EQ(shuffled(fast_engine, c.n, c.first.size()), c.first);

    // The plain form shuffles all n items, even where only five are compared. Equal engines
    // therefore mean that the prefix form consumes the outputs of the whole shuffle, not just
    // those its prefix depends on.
    Engine32 plain_engine = make_bootstrap_engine();
    Items all = plain::iota(c.n);
    plain::shuffle(plain_engine, all);
    EXPECT_EQ(Items(all.begin(), all.begin() + c.first.size()), c.first);
    EXPECT_EQ(fast_engine, plain_engine);
}

INSTANTIATE_TEST_SUITE_P(Examples, ShuffleFromSeed42,
                         ::testing::Values(ShuffleCase{100, {89, 74, 55, 29, 86}},
                                           ShuffleCase{5, {4, 0, 2, 3, 1}},
                                           ShuffleCase{4, {1, 3, 2, 0}},
                                           ShuffleCase{1, {0}}, ShuffleCase{0, {}}));

TEST(ShuffledPrefix, EmptySequenceConsumesNoDraw) {
    Engine32 engine = make_bootstrap_engine();
    shuffled(engine, 0, 0);
    EXPECT_EQ(engine, make_bootstrap_engine());
}

// The prefix equals the start of the whole shuffle, round after round, and
// both leave the engine in the same state, for short and long sequences and
// any prefix length.
TEST(ShuffledPrefix, MatchesThePlainShuffleDrawForDraw) {
    std::mt19937_64 pick(7);
    Engine32 fast_engine = make_bootstrap_engine();
    Engine32 plain_engine = make_bootstrap_engine();
    // These lengths straddle 65536, where the shuffle changes its way of drawing. The random
    // lengths below stay at 300 or less and would not reach it.
    const std::vector<std::uint32_t> long_lengths{65535, 65536, 65537, 100001};
    for (int trial = 0; trial < 300; ++trial) {
        const std::uint32_t n = trial < 4 ? long_lengths[trial]
                                          : std::uniform_int_distribution<std::uint32_t>(0, 300)(pick);
        const std::size_t k = std::uniform_int_distribution<std::size_t>(0, n)(pick);
        ShuffledPrefix shuffle(n, k);
        // The second round reuses the same ShuffledPrefix while the plain form starts again from
        // the ordered items, so anything left over from the first round would show.
        for (int round = 0; round < 2; ++round) {
            const auto prefix = shuffle.draw(fast_engine);
            Items all = plain::iota(n);
            plain::shuffle(plain_engine, all);
            ASSERT_EQ(Items(prefix.begin(), prefix.end()), Items(all.begin(), all.begin() + k))
                << "n " << n << " k " << k;
            ASSERT_EQ(fast_engine, plain_engine) << "n " << n << " k " << k;
        }
    }
}

#if defined(_GLIBCXX_RELEASE) && _GLIBCXX_RELEASE >= 12
// The primitives follow the mapping of this standard library's uniform
// integer distribution and shuffle for a 32-bit engine, which makes it an
// independent check, including ranges where most outputs are rejected.
TEST(UniformInt, AgreesWithThisStandardLibrary) {
    std::mt19937_64 pick(11);
    // With b = 2147483648 there are 2^31 + 1 values, so an even mapping can use just one output
    // per value and must reject the other 2^31 - 1, almost half. Such ranges exercise the redraw
    // loop, which small ones hardly enter.
    for (const std::uint32_t b : {0u, 1u, 99u, 2147483648u, 3221225472u, 4294967293u, 65535u}) {
        Engine32 ours = make_bootstrap_engine();
        Engine32 theirs = make_bootstrap_engine();
        std::uniform_int_distribution<std::uint32_t> distribution(0, b);
        for (int i = 0; i < 2000; ++i) {
            ASSERT_EQ(uniform_int(ours, 0, b), distribution(theirs)) << "b " << b;
        }
        ASSERT_EQ(ours, theirs);
    }
    Engine32 ours = make_bootstrap_engine();
    Engine32 theirs = make_bootstrap_engine();
    for (int i = 0; i < 2000; ++i) {
        const std::uint32_t a = std::uniform_int_distribution<std::uint32_t>(0, 1000)(pick);
        // The width stays below 4000000000, so b is at most 4000000999 and cannot wrap past 2^32
        // to fall below a.
        const std::uint32_t b = a + static_cast<std::uint32_t>(pick() % 4000000000u);
        ASSERT_EQ(uniform_int(ours, a, b), std::uniform_int_distribution<std::uint32_t>(a, b)(theirs));
    }
}

TEST(ShuffledPrefix, AgreesWithThisStandardLibrary) {
    // libstdc++ places two items per engine output while n * n fits in the engine's range. 65535
    // squared is 4294836225 and fits, 65536 squared is 2^32 and does not, so both ways are
    // covered, with even and odd lengths.
    for (const std::uint32_t n : {2u, 3u, 100u, 101u, 65535u, 65536u, 70001u}) {
        Engine32 ours = make_bootstrap_engine();
        Engine32 theirs = make_bootstrap_engine();
        Items all = plain::iota(n);
        std::shuffle(all.begin(), all.end(), theirs);
        EXPECT_EQ(shuffled(ours, n, n), all) << "n " << n;
        EXPECT_EQ(ours, theirs) << "n " << n;
    }
}
#endif

// lo and hi are the expected zero-based positions of the interval's ends among b values.
struct PositionsCase {
    std::int64_t b;
    double conf_level;
    std::int64_t lo;
    std::int64_t hi;
};

void PrintTo(const PositionsCase& c, std::ostream* os) {
    *os << c.b << " values at level " << c.conf_level;
}

class PercentilePositionsTest : public ::testing::TestWithParam<PositionsCase> {};

TEST_P(PercentilePositionsTest, Ends) {
    const PositionsCase& c = GetParam();
    const PercentilePositions p = percentile_positions(c.b, c.conf_level);
    EXPECT_EQ(p.lo, c.lo);
    EXPECT_EQ(p.hi, c.hi);
}

// Level 0.95 leaves 0.025 in each tail: 25 and 975 of 1000 values, while of 100 values 2.5 goes
// down to 2 and 97.5 up to 98. At level 1 the upper end would be 1000 and is held at 999, the last
// position.
INSTANTIATE_TEST_SUITE_P(
    Levels, PercentilePositionsTest,
    ::testing::Values(PositionsCase{1000, 0.95, 25, 975}, PositionsCase{100, 0.95, 2, 98},
                      PositionsCase{1000, 1.0, 0, 999}, PositionsCase{1, 0.95, 0, 0},
                      PositionsCase{1000, 3.0, 0, 999},
                      PositionsCase{1000, std::numeric_limits<double>::infinity(), 0, 999},
                      // Below 0 the ends cross; they stay inside the values.
                      PositionsCase{1000, -0.999, 999, 1}, PositionsCase{1, -0.999, 0, 0}));

// At level -1 the lower tail is (1 + 1) / 2 = 1, which puts the lower end at position b, one past
// the last value. That is an error rather than something to clamp, and so is NaN.
TEST(PercentilePositions, LevelsWhoseLowerEndPassesTheLastValue) {
    for (const double level : {-1.0, -1.5, -std::numeric_limits<double>::infinity(),
                               std::numeric_limits<double>::quiet_NaN()}) {
        for (const std::int64_t b : {1, 1000}) {
            try {
                percentile_positions(b, level);
                // Reached only when nothing was thrown. The try block is used instead of
                // EXPECT_THROW so that the message can be compared too.
                ADD_FAILURE() << "no error for " << level;
            } catch (const std::invalid_argument& e) {
                EXPECT_STREQ(e.what(), "bootstrap_metrics: invalid confidence level");
            }
        }
    }
}

// Unlike ==, this accepts two NaNs with the same bits, as undefined metrics may give, and tells
// 0.0 from -0.0.
bool same_bits(double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

void expect_same(const BootstrapResult& fast, const BootstrapResult& plain) {
    // The sizes must agree before the loop indexes both vectors. ASSERT_EQ returns from this
    // helper only, not from the calling test.
    ASSERT_EQ(fast.stats.size(), plain.stats.size());
    for (std::size_t j = 0; j < fast.stats.size(); ++j) {
        const BootstrapStat& f = fast.stats[j];
        const BootstrapStat& p = plain.stats[j];
        EXPECT_EQ(f.metric, p.metric);
        EXPECT_TRUE(same_bits(f.se, p.se)) << f.metric << " se " << f.se << " vs " << p.se;
        EXPECT_TRUE(same_bits(f.ci_lo, p.ci_lo)) << f.metric << " ci_lo";
        EXPECT_TRUE(same_bits(f.ci_hi, p.ci_hi)) << f.metric << " ci_hi";
    }
}

// Random matrices, integral and not, in all three modes: the counted draws
// and the stored shuffle prefix give the same results as the buffers of
// the plain form.
TEST(BootstrapMetrics, MatchesThePlainFormBitForBit) {
    std::mt19937_64 pick(2024);
    const auto cell = [&pick](bool integral) {
        const double value = std::uniform_real_distribution<double>(0, 60)(pick);
        return integral ? std::floor(value) : value;
    };
    const std::vector<std::string> one_metric{"kappa"};
    int compared = 0;
    for (int trial = 0; trial < 300; ++trial) {
        // The cycles of 3, 4 and 5 trials share no factor, so each mix of cell kind, mode and
        // metric list comes up once in 60 trials, five times in all.
        const bool integral = trial % 3 != 0;
        // Braces evaluate their elements from left to right, so the cells take their random values
        // in a fixed order.
        const ConfusionMatrix cm{cell(integral), cell(integral), cell(integral), cell(integral)};
        const double total = matrix_total(cm);
        const int mode = trial % 4;  // 0: with replacement; 1, 2: rescaled; 3: unscaled
        std::int32_t n_set = 0;
        if (mode == 1 || mode == 2) {
            n_set = std::uniform_int_distribution<std::int32_t>(1, 600)(pick);
        } else if (mode == 3) {
            n_set = -std::uniform_int_distribution<std::int32_t>(1, 5)(pick);
        }
        std::int32_t n_sample = std::uniform_int_distribution<std::int32_t>(1, 400)(pick);
        if (mode == 3) {
            // The unscaled mode keeps the matrix's own size, so the sample is capped at its whole
            // part: a total of 120.7 allows at most 120.
            n_sample = std::min<std::int32_t>(n_sample, static_cast<std::int32_t>(total));
        }
        const std::int32_t n_bootstrap = std::uniform_int_distribution<std::int32_t>(1, 40)(pick);
        // Levels below 0 make the interval's ends cross, and levels above 1 push them outside the
        // values, so both clamps are compared as well.
        const double conf_level = std::uniform_real_distribution<double>(-0.9, 1.2)(pick);
        const auto& metrics = trial % 5 == 0 ? one_metric : std::vector<std::string>{};
        BootstrapResult fast;
        try {
            fast = bootstrap_metrics(cm, n_sample, metrics, n_set, n_bootstrap, conf_level);
        } catch (const std::exception&) {
            continue;  // a resample with no items, or a matrix under one item
        }
        ++compared;
        // The plain form runs outside the try block: if it throws where the fast form succeeded,
        // the test fails instead of skipping the trial.
        expect_same(fast, plain::bootstrap_metrics(cm, n_sample, metrics, n_set, n_bootstrap,
                                                   conf_level));
    }
    // Keeps the skipped trials from emptying the test: at least 251 of the 300 must have been
    // compared.
    EXPECT_GT(compared, 250);
}

// Populations of 65536 items or more take the one-draw-per-item shuffle.
TEST(BootstrapMetrics, MatchesThePlainFormOnLargePopulations) {
    // The cells add up to 100001.2, and the rescaled sizes 70000 and 90000 also stay above 65536.
    const ConfusionMatrix cm{30000.5, 9000, 20000, 41000.7};
    for (const auto& [n_sample, n_set] : std::vector<std::pair<std::int32_t, std::int32_t>>{
             {200, -1}, {50000, 0}, {300, 70000}, {100000, 90000}}) {
        expect_same(bootstrap_metrics(cm, n_sample, {}, n_set, 3, 0.9),
                    plain::bootstrap_metrics(cm, n_sample, {}, n_set, 3, 0.9));
    }
}


// The swap test of accuracy is the two-sided exact binomial test of the items
// only one coding got right, summed here from the binomial coefficients.
TEST(PairedSwapTest, OfAccuracyIsTheExactMcNemarTest) {
    // Only a right: a+ b- r+ (3) and a- b+ r- (2); only b right: a+ b- r- (4) and a- b+ r+ (1).
    const SwapTest test = paired_swap_test("t", {6, 2, 3, 4, 1, 2, 3, 9}, 4, 10, 0);
    ASSERT_TRUE(test.exact);
    // 5 against 5 of 10: every split is at least as far out.
    EXPECT_DOUBLE_EQ(test.pvalue, 1.0);
    // Here a alone is right on 7 + 3 = 10 items and b alone on 1 + 0 = 1. One tail of the 11 items
    // is (1 + 11) / 2048, and doubling it gives about 0.0117.
    const SwapTest lopsided = paired_swap_test("t", {6, 2, 7, 1, 0, 3, 3, 9}, 4, 10, 0);
    // 10 only a right against 1 only b right: 2 (C(11,0) + C(11,1)) / 2^11.
    EXPECT_NEAR(lopsided.pvalue, 2.0 * (1 + 11) / 2048.0, 1e-15);
}

TEST(PairedSwapTest, DrawsGiveKPlusOneOverBPlusOneAndRepeatWithTheSeed) {
    const JointCells joint{9, 3, 1100, 1000, 1050, 990, 4, 20};  // over 2^20 swap counts
    const SwapTest first = paired_swap_test("t", joint, 2, 999, 11);
    ASSERT_FALSE(first.exact);
    EXPECT_EQ(first.n_draws, 999);
    // Solves p = (k + 1) / (B + 1) for k with B = 999. Since k counts draws it must come out
    // whole: p = 0.25 would mean k = 249.
    const double k = first.pvalue * 1000 - 1;
    EXPECT_NEAR(k, std::round(k), 1e-9);
    const SwapTest again = paired_swap_test("t", joint, 2, 999, 11);
    EXPECT_EQ(again.pvalue, first.pvalue);
}

// Items that leave the metric undefined are a valid question with a NaN answer, whereas arguments
// that make no sense throw.
TEST(PairedSwapTest, UndefinedOnTheItemsIsNaNAndBadArgumentsThrow) {
    // Coding a marks no item positive: its precision is undefined.
    EXPECT_TRUE(std::isnan(paired_swap_test("t", {0, 0, 0, 0, 3, 2, 4, 5}, 2, 10, 0).pvalue));
    // Each call breaks one argument: a metric index of 8, a draw count of 0, and a table with no
    // items.
    EXPECT_THROW(paired_swap_test("t", {1, 0, 0, 0, 0, 0, 0, 0}, 8, 10, 0), std::invalid_argument);
    EXPECT_THROW(paired_swap_test("t", {1, 0, 0, 0, 0, 0, 0, 0}, 2, 0, 0), std::invalid_argument);
    EXPECT_THROW(paired_swap_test("t", {0, 0, 0, 0, 0, 0, 0, 0}, 2, 10, 0), std::invalid_argument);
}

}  // namespace
}  // namespace velmara

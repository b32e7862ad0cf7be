/*
 * Checks the random layer as an exact stream of engine outputs, not only as a set of plausible
 * values. The usual pattern copies the engine, replays the expected draws on the copy, then
 * compares both the result and the final engine state, so one output too many or too few fails
 * even when the value is right. draw_unit and draw_index are tied to raw engine outputs first and
 * then serve as the yardstick for sample_indices, randi and draw_categories. Rejected arguments
 * are tested with their message or exception type, in most cases together with the engine state
 * they leave behind.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

#include "plain_rho.h"
#include "rho/random.h"

namespace velmara {
namespace {

constexpr std::uint64_t kMax64 = std::numeric_limits<std::uint64_t>::max();
// Compared in full with e.what(), so the wording is part of the tested behaviour. Being a
// std::string, it makes EXPECT_EQ compare text and not pointers.
const std::string kSampleMessage =
    "cannot take a sample larger than the population when 'replace = FALSE'";
const std::string kRandiMessage =
    "randi(): incorrect distribution parameters; a must be less than b";

TEST(Engine64, PublishedCheckValue) {
    Engine64 engine(5489);
    // Discarding 9999 outputs makes the next call the 10000th, the one for which the C++ standard
    // fixes a value for mt19937_64 with seed 5489.
    engine.discard(9999);
    EXPECT_EQ(engine(), 9981545732273789042ULL);
}

TEST(Engine64, ExtremeSeedsDiffer) {
    Engine64 zero(0), top(kMax64);
    EXPECT_NE(zero(), top());
}

TEST(RhoDrawUnit, TopBitsOfOneOutput) {
    Engine64 engine(7);
    for (int i = 0; i < 1000; ++i) {
        Engine64 copy = engine;
        // The shift leaves 53 bits, which a double holds exactly, and the factor is 2^-53, so the
        // largest result is 1 - 2^-53, still below 1. An output under 2048 would make this
        // expression 0; none of the 1000 outputs used here does.
        const double expected = static_cast<double>(copy() >> 11) * 1.1102230246251565e-16;
        const double u = draw_unit(engine);
        ASSERT_EQ(u, expected);
        ASSERT_TRUE(u > 0 && u < 1);
        ASSERT_EQ(engine, copy);
    }
}

TEST(RhoDrawIndex, SizesBelowTwoTakeNoOutput) {
    Engine64 engine(11);
    const Engine64 before = engine;
    // Size 0 has no valid index but still returns 0 and does not throw, so callers must rule out
    // an empty range themselves.
    EXPECT_EQ(draw_index(engine, 0), 0u);
    EXPECT_EQ(draw_index(engine, 1), 0u);
    EXPECT_EQ(engine, before);
}

// bits is the width of n - 1: n = 4 needs 2 bits (3 is 11 in binary), n = 5 needs 3. It must lie
// in 1 to 64, because the test shifts by 64 - bits and a shift by 64 is undefined.
struct IndexCase {
    std::uint64_t n;
    int bits;
};

class RhoDrawIndexBits : public ::testing::TestWithParam<IndexCase> {};

// Each try takes the top `bits` bits of one output and rejects values >= n.
TEST_P(RhoDrawIndexBits, RejectsTopBitsAtOrAboveN) {
    const auto [n, bits] = GetParam();
    Engine64 engine(n);
    for (int i = 0; i < 200; ++i) {
        Engine64 copy = engine;
        std::uint64_t v;
        // For n = 5 and 3 bits the candidates are 0 to 7, and 5, 6 and 7 are thrown away, which
        // keeps the remaining values equally likely. The copy stops just after the accepted
        // output, where the real engine must stop too.
        do {
            v = copy() >> (64 - bits);
        } while (v >= n);
        ASSERT_EQ(draw_index(engine, n), v);
        ASSERT_EQ(engine, copy);
    }
}

// Powers of two such as 4 or 2^63 never reject, while sizes one above a power, such as 5 or 2^63 +
// 1, reject often and so exercise the retry loop.
INSTANTIATE_TEST_SUITE_P(Sizes, RhoDrawIndexBits,
                         ::testing::Values(IndexCase{2, 1}, IndexCase{3, 2}, IndexCase{4, 2},
                                           IndexCase{5, 3}, IndexCase{10000, 14},
                                           IndexCase{100000, 17}, IndexCase{1ULL << 63, 63},
                                           IndexCase{(1ULL << 63) + 1, 64},
                                           IndexCase{kMax64, 64}));

TEST(RhoSampleIndices, FullSampleIsAPermutationWithOneDrawFewer) {
    Engine64 engine(3);
    Engine64 copy = engine;
    std::vector<std::uint64_t> sample = sample_indices(5, 5, engine);
    // The last item has a single candidate left and costs no output, hence no draw for 1. The
    // replay uses draw_index and not a fixed discard, since rejections make the number of outputs
    // per draw vary.
    for (std::uint64_t m : {5, 4, 3, 2}) draw_index(copy, m);
    EXPECT_EQ(engine, copy);
    std::sort(sample.begin(), sample.end());
    EXPECT_EQ(sample, (std::vector<std::uint64_t>{0, 1, 2, 3, 4}));
}

TEST(RhoSampleIndices, SizeOneIsOneIndexDraw) {
    Engine64 engine(4), copy(4);
    // Two engines with equal seeds are used so that the result does not depend on which macro
    // argument is evaluated first.
    EXPECT_EQ(sample_indices(1000, 1, engine), std::vector<std::uint64_t>{draw_index(copy, 1000)});
    EXPECT_EQ(engine, copy);
}

TEST(RhoSampleIndices, EmptySampleDrawsNothing) {
    Engine64 engine(5);
    const Engine64 before = engine;
    EXPECT_TRUE(sample_indices(7, 0, engine).empty());
    EXPECT_TRUE(sample_indices(0, 0, engine).empty());
    EXPECT_EQ(engine, before);
}

TEST(RhoSampleIndices, LargerThanPopulationFailsBeforeDrawing) {
    Engine64 engine(6);
    const Engine64 before = engine;
    // The pairs are one item too many, an empty population, and a k so large that allocating the
    // result before the check would throw a different type and escape the catch below.
    for (const auto& [n, k] : {std::pair<std::uint64_t, std::uint64_t>{3, 4}, {0, 1}, {10, kMax64}}) {
        try {
            sample_indices(n, k, engine);
            ADD_FAILURE() << n << " " << k;
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(e.what(), kSampleMessage);
        }
    }
    EXPECT_EQ(engine, before);
}

// The sparse pool gives the pooled sample draw for draw, for small
// populations, nearly full samples and populations far too large to pool.
TEST(RhoSampleIndices, SparsePoolEqualsPlainPool) {
    // A separate engine picks the sizes, so the compared engines a and b start fresh from the
    // trial number.
    Engine64 sizes(2024);
    for (int trial = 0; trial < 3000; ++trial) {
        const std::uint64_t n = 1 + draw_index(sizes, trial % 3 == 0 ? 50 : 5000);
        // The bound is exclusive, so n + 1 lets k run from 0 up to n, the full sample included.
        const std::uint64_t k = draw_index(sizes, n + 1);
        Engine64 a(trial), b(trial);
        ASSERT_EQ(sample_indices(n, k, a), plain::sample_indices(n, k, b)) << n << " " << k;
        ASSERT_EQ(a, b);
    }
    for (const std::uint64_t n : {std::uint64_t{4000000}, std::uint64_t{300000}}) {
        for (const std::uint64_t k : {std::uint64_t{2}, std::uint64_t{800}, std::uint64_t{20000}}) {
            Engine64 a(n + k), b(n + k);
            ASSERT_EQ(sample_indices(n, k, a), plain::sample_indices(n, k, b)) << n << " " << k;
            ASSERT_EQ(a, b);
        }
    }
}

TEST(RhoSampleIndices, HugePopulationsGiveDistinctValuesInRange) {
    // A plain pool of this size cannot be held in memory, so only the size, the range and the
    // distinctness are checked, without a reference result.
    for (const std::uint64_t n : {std::uint64_t{1} << 40, kMax64}) {
        Engine64 engine(n);
        std::vector<std::uint64_t> sample = sample_indices(n, 5000, engine);
        ASSERT_EQ(sample.size(), 5000u);
        EXPECT_TRUE(std::all_of(sample.begin(), sample.end(), [n](auto v) { return v < n; }));
        std::sort(sample.begin(), sample.end());
        // After sorting, equal values are neighbours, so finding no adjacent pair proves that the
        // sample has no duplicates.
        EXPECT_EQ(std::adjacent_find(sample.begin(), sample.end()), sample.end());
    }
}

TEST(RhoRandi, ZeroAlwaysGivesZeroAndTakesOneUnitDraw) {
    Engine64 engine(8);
    for (int i = 0; i < 100; ++i) {
        Engine64 copy = engine;
        // Unlike draw_index with size 1, randi spends a draw even when only one result is
        // possible. Skipping it as a shortcut would shift every later draw.
        draw_unit(copy);
        ASSERT_EQ(randi(0, engine), 0);
        ASSERT_EQ(engine, copy);
    }
}

TEST(RhoRandi, NegativeBoundFailsBeforeDrawing) {
    Engine64 engine(9);
    const Engine64 before = engine;
    // -1 is also the bound reached by an urn with no items left, since draws there use the total
    // minus 1.
    for (const std::int32_t b : {-1, std::numeric_limits<std::int32_t>::min()}) {
        try {
            randi(b, engine);
            ADD_FAILURE() << b;
        } catch (const std::logic_error& e) {
            EXPECT_EQ(e.what(), kRandiMessage);
        }
    }
    EXPECT_EQ(engine, before);
}

class RhoRandiBound : public ::testing::TestWithParam<std::int32_t> {};

// One unit draw u maps to trunc(((b + 1) / 2147483647) * (u * 2147483647)),
// at most b; for the largest b to trunc(u * 2147483647).
TEST_P(RhoRandiBound, ScalesOneUnitDraw) {
    const std::int32_t b = GetParam();
    Engine64 engine(static_cast<std::uint64_t>(b));
    for (int i = 0; i < 2000; ++i) {
        Engine64 copy = engine;
        const double v = draw_unit(copy) * 2147483647.0;
        // The results are compared exactly, so the division must come before the multiplication as
        // written here. With b = 99 and u = 0.505 this is about 50.5, giving 50. The largest b
        // skips the factor, which would be slightly above 1.
        const double scaled = b == 2147483647 ? v : (static_cast<double>(b) + 1) / 2147483647.0 * v;
        const std::int32_t r = randi(b, engine);
        ASSERT_EQ(r, std::min<std::int32_t>(static_cast<std::int32_t>(scaled), b));
        ASSERT_TRUE(r >= 0 && r <= b);
        ASSERT_EQ(engine, copy);
    }
}

INSTANTIATE_TEST_SUITE_P(Bounds, RhoRandiBound,
                         ::testing::Values(1, 4, 99, 65535, 2147483646, 2147483647));

TEST(RhoDrawCategories, EmptyLabelIsNeverDrawn) {
    for (std::uint64_t seed = 0; seed < 200; ++seed) {
        Engine64 engine(seed);
        std::vector<std::int32_t> counts{0, 5};
        ASSERT_EQ(draw_categories(counts, 1, engine), std::vector<std::uint8_t>{1});
        // The counts are updated in place and padded with zeros to four labels, even though two
        // were passed in.
        ASSERT_EQ(counts, (std::vector<std::int32_t>{0, 4, 0, 0}));
    }
}

TEST(RhoDrawCategories, DrawingEveryItemEmptiesTheUrnAndTheNextDrawFails) {
    Engine64 engine(12);
    std::vector<std::int32_t> counts{2, 3};
    std::vector<std::uint8_t> labels = draw_categories(counts, 5, engine);
    std::sort(labels.begin(), labels.end());
    EXPECT_EQ(labels, (std::vector<std::uint8_t>{0, 0, 1, 1, 1}));
    EXPECT_EQ(counts, (std::vector<std::int32_t>{0, 0, 0, 0}));

    Engine64 failing(12);
    Engine64 copy = failing;
    // Five draws succeed and empty the urn; the sixth fails without taking an output, so the
    // failing engine stands exactly five unit draws on.
    for (int i = 0; i < 5; ++i) draw_unit(copy);
    std::vector<std::int32_t> again{2, 3};
    try {
        draw_categories(again, 6, failing);
        ADD_FAILURE();
    } catch (const std::logic_error& e) {
        EXPECT_EQ(e.what(), kRandiMessage);
    }
    EXPECT_EQ(failing, copy);
}

// Over random urns: one unit draw per label, each label drawn as often as
// its count when the whole urn is drawn, and the order matches the rule
// r < c0, r < c0 + c1, r < c0 + c1 + c2 applied to the remaining counts.
TEST(RhoDrawCategories, DrawsFollowTheRemainingCounts) {
    Engine64 sizes(77);
    for (int trial = 0; trial < 300; ++trial) {
        std::vector<std::int32_t> counts(4);
        for (auto& c : counts) c = static_cast<std::int32_t>(draw_index(sizes, 40));
        const std::int32_t total = std::accumulate(counts.begin(), counts.end(), 0);
        Engine64 engine(trial), copy(trial);
        std::vector<std::int32_t> remaining = counts;
        const std::vector<std::uint8_t> labels = draw_categories(remaining, total, engine);
        ASSERT_EQ(labels.size(), static_cast<std::size_t>(total));
        std::vector<std::int32_t> left = counts;
        for (const std::uint8_t label : labels) {
            // With left = {2, 0, 3, 1} the bound is 5, and r = 2 fails r < 2 twice and passes r <
            // 5, so the label is 2. The empty label 1 can never match.
            const std::int32_t r = randi(left[0] + left[1] + left[2] + left[3] - 1, copy);
            const std::uint8_t expected =
                r < left[0] ? 0 : r < left[0] + left[1] ? 1 : r < left[0] + left[1] + left[2] ? 2 : 3;
            ASSERT_EQ(label, expected);
            --left[label];
        }
        ASSERT_EQ(engine, copy);
        ASSERT_EQ(remaining, (std::vector<std::int32_t>{0, 0, 0, 0}));
    }
}

TEST(RhoDrawCategories, NoDrawsForKAtMostZero) {
    Engine64 engine(13);
    const Engine64 before = engine;
    // An empty vector is still padded to four zeros when nothing is drawn.
    std::vector<std::int32_t> counts{};
    EXPECT_TRUE(draw_categories(counts, 0, engine).empty());
    EXPECT_TRUE(draw_categories(counts, -5, engine).empty());
    EXPECT_EQ(counts, (std::vector<std::int32_t>{0, 0, 0, 0}));
    EXPECT_EQ(engine, before);
}

TEST(RhoDrawCategories, TotalBeyond32BitsIsRejected) {
    Engine64 engine(14);
    // The sum is 2^31, one more than a 32-bit signed integer holds. The call is refused although a
    // single label is asked for.
    std::vector<std::int32_t> counts{2147483647, 1};
    EXPECT_THROW(draw_categories(counts, 1, engine), std::invalid_argument);
}

}  // namespace
}  // namespace velmara

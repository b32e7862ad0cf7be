/*
 * Checks metric intervals, and the sample size search n_diff2, against derived numbers, a plain
 * reference and exact error texts. The metrics_range tests come first, then scaling a matrix,
 * taking one interval and testing two for overlap, and last n_diff2 itself. The plain runs pass
 * plain::phyper as an extra last argument, so the two calls differ only in where the tail
 * probabilities come from. Rejected input goes through failure_of, whose text holds the exception
 * type before the message, so a test pins both. The tests share nothing but constants and can run
 * in any order.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "failure_of.h"
#include "inference/internal.h"
#include "inference/metrics_range.h"
#include "inference/two_coding_sample_size.h"
#include "metrics/metric_set.h"
#include "plain_inference.h"
#include "print_records.h"

namespace velmara {
namespace {

constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
const double kNaN = std::nan("");
const double kInf = std::numeric_limits<double>::infinity();

// Comparing bit patterns is stricter than comparing doubles: 0.0 and -0.0 differ here, and a NaN
// equals a NaN with the same bits.
std::uint64_t bits(double value) { return std::bit_cast<std::uint64_t>(value); }

constexpr char kInvalidInterval[] = "domain_error: hyper_range: invalid input parameters";

// Recall, accuracy and kappa of a population in which the share b is judged
// positive, the share p of those truly is, and the share v of the rest truly
// is not, from the shares of its four cells.
struct PopulationMetrics {
    double recall, accuracy, kappa;
};

// The cells are shares of the whole population, so they sum to 1. With b = 0.5, p = 0.8 and v =
// 0.9: tp = 0.4, fn = 0.05, tn = 0.45, so recall is 0.4 / 0.45 = 0.889 and accuracy 0.85. The
// agreement by chance is 0.5 * 0.45 + 0.5 * 0.55 = 0.5, which makes kappa 0.35 / 0.5 = 0.7.
PopulationMetrics population_metrics(double b, double p, double v) {
    const double tp = p * b;
    const double fn = (1 - v) * (1 - b);
    const double tn = v * (1 - b);
    const double positives = tp + fn;
    const double chance = b * positives + (1 - b) * (1 - positives);
    return {tp / positives, tp + tn, (tp + tn - chance) / (1 - chance)};
}

TEST(MetricsRange, ExampleRows) {
    const std::vector<MetricRange> rows = metrics_range(40, 10, 5, 45, 1000, 0.5, 0.05);
    // The 95% intervals of 40 positives in 50 and of 45 negatives in 50, drawn
    // from 1000 items: 665 to 898 positives, 784 to 966 negatives.
    const double precision[] = {0.665, 0.8, 0.898};
    const double negatives[] = {0.784, 0.9, 0.966};
    std::vector<PopulationMetrics> population;
    for (int i = 0; i < 3; ++i) {
        population.push_back(population_metrics(0.5, precision[i], negatives[i]));
    }
    // Each row is lower, mean, upper. FDR and FOR are complements, so their bounds trade places: a
    // precision of 0.665 to 0.898 becomes an FDR of 0.102 to 0.335.
    const std::vector<std::vector<double>> expected{
        {precision[0], precision[1], precision[2]},
        {population[0].recall, population[1].recall, population[2].recall},
        {population[0].accuracy, population[1].accuracy, population[2].accuracy},
        {1 - precision[2], 1 - precision[1], 1 - precision[0]},
        {1 - negatives[2], 1 - negatives[1], 1 - negatives[0]},
        {population[0].kappa, population[1].kappa, population[2].kappa},
    };
    const char* names[] = {"precision", "recall", "accuracy", "FDR", "FOR", "kappa"};
    ASSERT_EQ(rows.size(), 6u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].metric, names[i]);
        EXPECT_NEAR(rows[i].lower, expected[i][0], 1e-12) << names[i];
        EXPECT_NEAR(rows[i].mean, expected[i][1], 1e-12) << names[i];
        EXPECT_NEAR(rows[i].upper, expected[i][2], 1e-12) << names[i];
        EXPECT_LT(rows[i].lower, rows[i].mean) << names[i];
        EXPECT_LT(rows[i].mean, rows[i].upper) << names[i];
    }
}

// Truncating each count before adding would give 40 / 50 = 0.8 instead, so the exact comparison
// tells the two orders apart.
TEST(MetricsRange, CountsAreTruncatedAfterTheSum) {
    // trunc(40.9) = 40 and trunc(40.9 + 10.2) = 51.
    EXPECT_EQ(metrics_range(40.9, 10.2, 5, 45, 1000, 0.5, 0.05)[0].mean, 40.0 / 51);
}

// With no positive codes there is no 0 / 0: the mean is 0, and the interval is the whole range
// from 0 to 1.
TEST(MetricsRange, EmptyPositiveCodes) {
    const MetricRange precision = metrics_range(0, 0, 5, 45, 1000, 0.5, 0.05)[0];
    EXPECT_EQ(precision.lower, 0.0);
    EXPECT_EQ(precision.mean, 0.0);
    EXPECT_EQ(precision.upper, 1.0);
}

// The bounds must agree to the last bit, not just closely, so a faster tail sum may not round
// differently from the plain one. The means are not compared.
TEST(MetricsRange, EqualsItsPlainForm) {
    const auto fast = metrics_range(400, 100, 50, 450, 20000, 0.3, 0.05);
    const auto plain = metrics_range(400, 100, 50, 450, 20000, 0.3, 0.05, plain::phyper);
    for (std::size_t i = 0; i < fast.size(); ++i) {
        EXPECT_EQ(bits(fast[i].lower), bits(plain[i].lower)) << fast[i].metric;
        EXPECT_EQ(bits(fast[i].upper), bits(plain[i].upper)) << fast[i].metric;
    }
}

// One rejected call of metrics_range; the test fixes the share of positives at 0.5.
struct BadCounts {
    const char* name;
    double tp, fp, fn, tn;
    std::int32_t N;
    double alpha;
    const char* message;
};

class MetricsRangeErrorTest : public ::testing::TestWithParam<BadCounts> {};

TEST_P(MetricsRangeErrorTest, Message) {
    const BadCounts& c = GetParam();
    const auto call = [&] { metrics_range(c.tp, c.fp, c.fn, c.tn, c.N, 0.5, c.alpha); };
    EXPECT_EQ(failure_of(call), c.message);
}

constexpr char kMetricsRangeCount[] =
    "invalid_argument: metrics_range: count does not fit a 32-bit integer";

// Two kinds of failure are kept apart. Counts that fit 32 bits but make no valid sample give the
// interval's domain_error: 40 + 70 = 110 positive codes exceed 100 items, and 5 + -1 = 4 codes
// cannot hold 5 true positives. NaN, infinity or a sum out of range gives the count error: 2e9
// fits on its own, but 2e9 + 2e9 = 4e9 exceeds 2147483647.
INSTANTIATE_TEST_SUITE_P(
    Rejected, MetricsRangeErrorTest,
    ::testing::Values(BadCounts{"MorePositivesThanItems", 40, 70, 5, 45, 100, 0.05, kInvalidInterval},
                      BadCounts{"AlphaOne", 40, 10, 5, 45, 1000, 1.0, kInvalidInterval},
                      BadCounts{"NegativeFalsePositives", 5, -1, 5, 45, 1000, 0.05, kInvalidInterval},
                      BadCounts{"NegativeTrueNegatives", 40, 10, 5, -1, 1000, 0.05, kInvalidInterval},
                      BadCounts{"NaNCell", kNaN, 10, 5, 45, 1000, 0.05, kMetricsRangeCount},
                      BadCounts{"InfiniteCell", 40, 10, kInf, 45, 1000, 0.05, kMetricsRangeCount},
                      BadCounts{"SumBeyond32Bits", 2e9, 2e9, 5, 45, kMax, 0.05, kMetricsRangeCount}),
    [](const auto& info) { return std::string(info.param.name); });

// The products are 2.5, 3.75, 0.75 and -1.25. The last shows that cells are floored, not
// truncated: -1.25 becomes -2, not -1.
TEST(ScaleMatrix, FloorsEachCell) {
    EXPECT_EQ(scale_matrix({1, 1.5, 0.3, -0.5}, 2.5), (ConfusionMatrix{2.0, 3.0, 0.0, -2.0}));
}

// The bounds must stay in order even for FOR, which falls as the share of true negatives rises.
// For accuracy the observed 85 / 100 must lie strictly inside.
TEST(MetricInterval, OrderedBounds) {
    for (const char* metric : {"accuracy", "precision", "recall", "kappa", "FOR", "b1", "tp"}) {
        const MetricInterval i = metric_interval({40, 10, 5, 45}, metric, 10000, 0.05);
        EXPECT_LE(i.low, i.high) << metric;
    }
    const MetricInterval accuracy = metric_interval({40, 10, 5, 45}, "accuracy", 10000, 0.05);
    EXPECT_LT(accuracy.low, 0.85);
    EXPECT_GT(accuracy.high, 0.85);
}

// Each cell fits 32 bits but TP + FP = 4e9 does not. The error expected here is the interval's
// domain_error, whereas metrics_range answers the same pair with its count error.
TEST(MetricInterval, SumOfCellsBeyond32Bits) {
    const auto call = [] { metric_interval({2e9, 2e9, 0, 0}, "accuracy", kMax, 0.05); };
    EXPECT_EQ(failure_of(call), kInvalidInterval);
}

TEST(IntervalsOverlap, EmptyScaledMatrixNeverOverlaps) {
    // At scale 1 the first matrix floors to no items: NaN accuracy bounds.
    const ConfusionMatrix empty{0.4, 0.4, 0.1, 0.1};
    const ConfusionMatrix full{40, 10, 5, 45};
    EXPECT_TRUE(std::isnan(metric_interval(scale_matrix(empty, 1.0), "accuracy", 1000, 0.05).low));
    for (const double d : {0.1, 0.0, -1.0}) {
        EXPECT_FALSE(intervals_overlap({empty, full, "accuracy", 1000, d, 0.05}, 1.0)) << d;
        EXPECT_FALSE(intervals_overlap({full, empty, "accuracy", 1000, d, 0.05}, 1.0)) << d;
    }
    // The control: two identical, non-empty intervals do overlap, so the false results above are
    // not what every input gives.
    EXPECT_TRUE(intervals_overlap({full, full, "accuracy", 1000, 1.0, 0.05}, 1.0));
}

// One call of n_diff2 and the size it must return, counted over both matrices together.
struct SeparationCase {
    const char* name;
    ConfusionMatrix cm1, cm2;
    const char* metric;
    std::int32_t N;
    double d, alpha;
    std::int32_t expected;
};

class NDiff2Test : public ::testing::TestWithParam<SeparationCase> {};

TEST_P(NDiff2Test, TotalSize) {
    const SeparationCase& c = GetParam();
    EXPECT_EQ(n_diff2(c.cm1, c.cm2, c.metric, c.N, c.d, c.alpha), c.expected);
}

constexpr ConfusionMatrix kFirst{40, 10, 5, 45};
constexpr ConfusionMatrix kSecond{35, 15, 10, 40};

// Both example matrices hold 100 items, so a pair already apart at scale 1 returns 200. A NaN d
// ends there too. When the intervals still overlap at the population size, the result is N itself,
// as for identical matrices, a d of 0, or N = 300. In between, allowing more overlap (d = 0.5)
// cuts 854 to 334, and alpha = 0.1 cuts it to 614. In the last case the totals are 64 + 41 = 105
// against N = 100, which gives ceil(102.5) = 103.
INSTANTIATE_TEST_SUITE_P(
    Examples, NDiff2Test,
    ::testing::Values(
        SeparationCase{"Accuracy", kFirst, kSecond, "accuracy", 10000, 0.1, 0.05, 854},
        SeparationCase{"Precision", kFirst, kSecond, "precision", 10000, 0.1, 0.05, 996},
        SeparationCase{"Recall", kFirst, kSecond, "recall", 10000, 0.1, 0.05, 740},
        SeparationCase{"HalfOverlap", kFirst, kSecond, "accuracy", 10000, 0.5, 0.05, 334},
        SeparationCase{"Alpha10", kFirst, kSecond, "accuracy", 10000, 0.1, 0.1, 614},
        SeparationCase{"OverlapAtThePopulationSize", kFirst, kSecond, "accuracy", 300, 0.1, 0.05, 300},
        SeparationCase{"AlreadyApart", kFirst, {20, 30, 25, 25}, "accuracy", 10000, 0.1, 0.05, 200},
        SeparationCase{"IdenticalMatrices", kFirst, kFirst, "kappa", 10000, 0.1, 0.05, 10000},
        SeparationCase{"NoThreshold", kFirst, kSecond, "accuracy", 10000, 0.0, 0.05, 10000},
        SeparationCase{"NaNThreshold", kFirst, kSecond, "accuracy", 10000, kNaN, 0.05, 200},
        // N < t: no bisection step, ceil(((1 + 100 / 105) * 105) * 0.5).
        SeparationCase{"PopulationBelowTheTotal", {28, 7, 20, 9}, {17, 4, 1, 19}, "accuracy", 100,
                       0.1, 0.05, 103}),
    [](const auto& info) { return std::string(info.param.name); });

// The result is a whole number, so this compares where the search ends, not the bits of the bounds
// it passes through.
TEST(NDiff2, EqualsItsPlainForm) {
    EXPECT_EQ(n_diff2(kFirst, kSecond, "accuracy", 2000, 0.1, 0.05),
              n_diff2(kFirst, kSecond, "accuracy", 2000, 0.1, 0.05, plain::phyper));
}

// One rejected call of n_diff2; the second matrix is always kSecond and d is always 0.1, so the
// failure comes from the fields here.
struct SeparationError {
    const char* name;
    ConfusionMatrix cm1;
    const char* metric;
    std::int32_t N;
    double alpha;
    const char* message;
};

class NDiff2ErrorTest : public ::testing::TestWithParam<SeparationError> {};

TEST_P(NDiff2ErrorTest, Message) {
    const SeparationError& c = GetParam();
    const auto call = [&] { n_diff2(c.cm1, kSecond, c.metric, c.N, 0.1, c.alpha); };
    EXPECT_EQ(failure_of(call), c.message);
}

constexpr char kNDiff2Count[] = "invalid_argument: n_diff2: count does not fit a 32-bit integer";

// Metric names are case-sensitive: "kappa" is accepted above, "Kappa" is not. A matrix of 100
// items cannot be drawn from a population of 40. A cell of 3e9 fails as a count, while 2e9 + 2e9
// passes that check, because the -2e9 brings the total back to 2e9, and fails only at the
// interval.
INSTANTIATE_TEST_SUITE_P(
    Rejected, NDiff2ErrorTest,
    ::testing::Values(
        SeparationError{"UnknownMetric", kFirst, "Kappa", 10000, 0.05, "invalid_argument: get_metric: unknown metric 'Kappa'"},
        SeparationError{"MatrixAbovePopulation", kFirst, "accuracy", 40, 0.05, kInvalidInterval},
        SeparationError{"AlphaOne", kFirst, "accuracy", 10000, 1.0, kInvalidInterval},
        SeparationError{"NegativeCell", {40, -10, 5, 45}, "accuracy", 10000, 0.05, kInvalidInterval},
        SeparationError{"NaNCell", {kNaN, 10, 5, 45}, "accuracy", 10000, 0.05, kNDiff2Count},
        SeparationError{"HugeCell", {3e9, 10, 5, 45}, "accuracy", kMax, 0.05, kNDiff2Count},
        // Every cell fits 32 bits and so does the total, but TP + FP does not.
        SeparationError{"PositivesBeyond32Bits", {2e9, 2e9, -2e9, 0}, "accuracy", kMax, 0.05,
                        kInvalidInterval}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NDiff2, LessThanOneItemInAll) {
    // The total truncates to 0, so the scale N / 0 is infinite; with d below
    // zero the test at scale 1 passes and the infinite scale is reached.
    const ConfusionMatrix tiny{0.1, 0.1, 0.1, 0.1};
    EXPECT_EQ(n_diff2(tiny, tiny, "precision", 10000, 0.1, 0.05), 0);
    // An infinite scale turns the cells of 0.1 into infinities, which have no 32-bit value, so the
    // count error is the one expected.
    const auto call = [&] { n_diff2(tiny, tiny, "precision", 10000, -1.0, 0.05); };
    EXPECT_EQ(failure_of(call), kNDiff2Count);
}

}  // namespace
}  // namespace velmara

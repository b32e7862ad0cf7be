/*
 * Checks the random draws behind the bootstrap from the bottom up. Binomial draws are held against
 * the exact distribution, multinomial draws against the rules on their cells, and resampled tables
 * and their summaries against values pinned or worked out by hand. A table lists true positives,
 * false positives, false negatives and true negatives; a resample of it becomes a row of eight
 * metrics, and one of a pair of codings a row of two values. Seeds are fixed, so the statistical
 * checks do not pass or fail by chance from run to run.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <numeric>
#include <stdexcept>
#include <vector>

#include "bootstrap/binomial.h"
#include "bootstrap/multinomial.h"
#include "bootstrap/summary.h"
#include "failure_of.h"
#include "metrics/metric_set.h"
#include "runtime/memory_guard.h"

namespace velmara {
namespace {

// Copies the numbers out, because the view points into storage owned by rows, and callers here
// pass a temporary that is gone once the statement ends.
std::vector<double> values_of(const MetricRows& rows) {
    const std::span<const double> view = rows.view();
    return {view.begin(), view.end()};
}

// Works in logarithms because large factorials overflow a double; lgamma(n + 1) is log n!. p must
// lie strictly between 0 and 1: at p = 0 and k = 0 the product 0 * log(0) would be NaN.
double log_binomial_pmf(std::int64_t n, double p, std::int64_t k) {
    const double nd = static_cast<double>(n), kd = static_cast<double>(k);
    return std::lgamma(nd + 1) - std::lgamma(kd + 1) - std::lgamma(nd - kd + 1) +
           kd * std::log(p) + (nd - kd) * std::log1p(-p);
}

// Pearson's statistic of many draws against the exact probabilities, over the
// values expected at least 5 times; below its degrees of freedom plus six of
// its standard deviations (a false alarm has odds well below one in a million).
void expect_binomial(std::int64_t n, double p, int draws) {
    Engine64 engine(7);
    std::vector<int> counts(static_cast<std::size_t>(n + 1));
    for (int i = 0; i < draws; ++i) {
        const std::int64_t k = draw_binomial(engine, n, p);
        ASSERT_GE(k, 0);
        ASSERT_LE(k, n);
        ++counts[static_cast<std::size_t>(k)];
    }
    double statistic = 0, left = 0;
    int cells = 0;
    for (std::int64_t k = 0; k <= n; ++k) {
        const double expected = draws * std::exp(log_binomial_pmf(n, p, k));
        const double seen = counts[static_cast<std::size_t>(k)];
        if (expected >= 5) {
            statistic += (seen - expected) * (seen - expected) / expected;
            ++cells;
        } else {
            // Values too rare for the chi-square approximation are pooled with their signs, so
            // that a shift of mass into them still shows.
            left += seen - expected;
        }
    }
    const double freedom = cells - 1;
    EXPECT_LT(statistic, freedom + 6 * std::sqrt(2 * freedom)) << "n " << n << " p " << p;
    // The bound is six standard deviations of a count with probability 1%, plus 10: about 278 for
    // 200000 draws.
    EXPECT_LT(std::fabs(left), 6 * std::sqrt(draws * 1e-2) + 10) << "n " << n << " p " << p;
}

TEST(Binomial, InversionAndRejectionFollowTheBinomialDistribution) {
    expect_binomial(1, 0.3, 200000);
    expect_binomial(12, 0.2, 200000);      // inversion
    expect_binomial(40, 0.24, 200000);     // n p just under 10: inversion
    expect_binomial(40, 0.26, 200000);     // just over: rejection
    expect_binomial(300, 0.5, 200000);     // rejection
    expect_binomial(1000, 0.93, 200000);   // reflected rejection
    expect_binomial(5000, 0.0015, 200000); // inversion at a small p
}

TEST(Binomial, EdgesNeedNoDraw) {
    // Both engines have the same seed, so their next outputs agree at the end only if the edge
    // cases consumed no words.
    Engine64 engine(1), untouched(1);
    EXPECT_EQ(draw_binomial(engine, 0, 0.5), 0);
    EXPECT_EQ(draw_binomial(engine, 9, 0.0), 0);
    EXPECT_EQ(draw_binomial(engine, 9, 1.0), 9);
    EXPECT_EQ(engine(), untouched());
}

TEST(Binomial, LargeCountsHaveTheirMeanAndVariance) {
    Engine64 engine(3);
    // Counting each value as expect_binomial does would take two billion cells, so the mean and
    // variance stand in for it.
    const std::int64_t n = 2'000'000'000;
    const double p = 0.3;
    double sum = 0, squares = 0;
    const int draws = 100000;
    for (int i = 0; i < draws; ++i) {
        const double k = static_cast<double>(draw_binomial(engine, n, p));
        sum += k;
        squares += k * k;
    }
    const double mean = sum / draws, variance = squares / draws - mean * mean;
    const double sd = std::sqrt(n * p * (1 - p));
    // sd is about 20494, so five standard errors of the mean are about 324. The variance estimate
    // has a relative standard error near sqrt(2 / 100000) = 0.0045, well inside 0.03.
    EXPECT_NEAR(mean, n * p, 5 * sd / std::sqrt(draws));
    EXPECT_NEAR(variance / (sd * sd), 1.0, 0.03);
}

TEST(Multinomial, DrawsPlaceEveryItemAndNoneInEmptyCells) {
    Engine64 engine(11);
    const std::array<std::int64_t, 8> weights{5, 0, 3, 0, 0, 2, 0, 0};
    std::array<std::int64_t, 8> out{};
    for (int i = 0; i < 1000; ++i) {
        // out is reused without clearing, so a total of 10 also shows that each draw overwrites
        // the last. The empty cells at the end would catch a sampler that drops a remainder into
        // the final cell.
        draw_multinomial(engine, weights, 10, out);
        EXPECT_EQ(std::accumulate(out.begin(), out.end(), std::int64_t{0}), 10);
        for (std::size_t cell = 0; cell < 8; ++cell) {
            if (weights[cell] == 0) {
                EXPECT_EQ(out[cell], 0);
            }
        }
    }
}

TEST(Resample, SeedsArePinned) {
    // The draws are our own, so the values are the same with every standard library.
    const std::vector<double> first = values_of(resample_table("evaluate", {9, 3, 4, 24}, 3, 0));
    // A NaN is unequal to itself, so this comparison also requires every metric in these rows to
    // be defined.
    EXPECT_EQ(first, values_of(resample_table("evaluate", {9, 3, 4, 24}, 3, 0)));
    EXPECT_NE(first, values_of(resample_table("evaluate", {9, 3, 4, 24}, 3, 1)));
    ASSERT_EQ(first.size(), 24u);
    // Judged positives, reference positives and agreements of the three resamples of 40.
    const double expected[3][3] = {{14, 7, 31}, {13, 11, 36}, {12, 16, 32}};
    for (std::size_t r = 0; r < 3; ++r) {
        EXPECT_EQ(first[r * 8 + 0], expected[r][0] / 40);
        EXPECT_EQ(first[r * 8 + 1], expected[r][1] / 40);
        EXPECT_EQ(first[r * 8 + 4], expected[r][2] / 40);
    }
}

TEST(Resample, UndefinedMetricsAreNaN) {
    // No judged positive: precision, FDR and kappa undefined; recall 0 of 2.
    const MetricSet m = defined_metrics({0, 0, 2, 8});
    EXPECT_TRUE(std::isnan(m.precision));
    EXPECT_TRUE(std::isnan(m.fdr));
    EXPECT_EQ(m.recall, 0.0);
    // Observed agreement is 8/10 and so is chance agreement, which gives 0 / 0.2. With all items
    // in one cell chance agreement is 1 and the quotient becomes 0 / 0.
    EXPECT_FALSE(std::isnan(m.kappa));  // one coding has both classes: kappa is 0
    EXPECT_TRUE(std::isnan(defined_metrics({0, 0, 0, 8}).kappa));
    EXPECT_TRUE(std::isnan(defined_metrics({8, 0, 0, 0}).kappa));
    EXPECT_TRUE(std::isnan(defined_metrics({8, 0, 0, 0}).for_rate));
    const std::array<double, 8> divisors = metric_divisors({3, 1, 2, 4});
    EXPECT_EQ(divisors[2], 4.0);
    EXPECT_EQ(divisors[3], 5.0);
    EXPECT_EQ(divisors[6], 6.0);
    // The core's kappa is unchanged: 1 where both codings put every item in one class.
    EXPECT_EQ(kappa_from_counts(0, 0, 0, 8), 1.0);
}

TEST(Resample, LeaveOneOutTablesOfEachCell) {
    // Row i is the table with one item of cell i removed, here 5 items of 6: (1 + 3) / 5 without a
    // true positive, (2 + 3) / 5 without the false negative.
    const std::vector<double> rows = leave_one_out({2, 0, 1, 3});
    EXPECT_DOUBLE_EQ(rows[0 * 8 + 4], 4.0 / 5);  // accuracy without one tp
    EXPECT_TRUE(std::isnan(rows[1 * 8 + 4]));    // no fp to leave out
    EXPECT_DOUBLE_EQ(rows[2 * 8 + 4], 5.0 / 5);  // without the fn
}

TEST(Resample, ArgumentsAreChecked) {
    EXPECT_EQ(failure_of([] { resample_table("evaluate", {0, 0, 0, 0}, 2, 0); }),
              "invalid_argument: evaluate: the table holds no items");
    // The total here is still 3, so only a check of each cell can catch the -1.
    EXPECT_EQ(failure_of([] { resample_table("evaluate", {1, -1, 0, 3}, 2, 0); }),
              "invalid_argument: evaluate: cells must be counts from 0 to 2**53 in total");
    EXPECT_EQ(failure_of([] { resample_table("evaluate", {1, 0, 0, 3}, 0, 0); }),
              "invalid_argument: evaluate: n_bootstrap must be at least 1");
    EXPECT_THROW(resample_pair("compare", {1, 0, 0, 0, 0, 0, 0, 3}, 2, 2'147'483'647, 0),
                 MemoryNeedTooLarge);
}

TEST(Resample, PairsScoreBothCodingsOnOneDraw) {
    // Both codings equal: every resample gives the same value to both.
    const std::vector<double> values =
        values_of(resample_pair("compare", {4, 0, 0, 0, 0, 0, 2, 6}, 4, 500, 9));
    for (std::size_t r = 0; r < 500; ++r) {
        EXPECT_EQ(values[2 * r], values[2 * r + 1]);
    }
    // In a cell's index, 4 marks a negative by the first coding, 2 one by the second and 1 a
    // negative reference. The first table's true positives are therefore cells 0 and 2, 1 + 3 = 4,
    // and the second's cells 0 and 4, 1 + 5 = 6.
    const std::array<TableCells, 2> tables = tables_of({1, 2, 3, 4, 5, 6, 7, 8});
    EXPECT_EQ(tables[0], (TableCells{4, 6, 12, 14}));
    EXPECT_EQ(tables[1], (TableCells{6, 8, 10, 12}));
}

TEST(Resample, SharePositionsAreThoseOfPercentileIntervals) {
    for (const std::int64_t b : {1, 7, 40, 2000}) {
        for (const double level : {0.5, 0.8, 0.95, 0.99, 1.0}) {
            const double tail = 0.5 * (1 - level);
            const PercentilePositions shares = share_positions(b, tail, 1 - tail);
            const PercentilePositions percentile = percentile_positions(b, level);
            EXPECT_EQ(shares.lo, percentile.lo);
            EXPECT_EQ(shares.hi, percentile.hi);
        }
    }
    // Shares outside 0 to 1 are clamped to the first and last of the 10 positions; a NaN has no
    // side to go to and is an error.
    const PercentilePositions clamped = share_positions(10, -0.5, 2.0);
    EXPECT_EQ(clamped.lo, 0);
    EXPECT_EQ(clamped.hi, 9);
    EXPECT_EQ(failure_of([] { share_positions(10, std::nan(""), 0.5); }),
              "invalid_argument: order_positions: invalid share");
}

TEST(Resample, PairedSummariesLeaveOutUndefinedResamples) {
    MetricRows pairs{std::make_unique_for_overwrite<double[]>(8), 4, 2};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double values[8] = {0.5, 0.25, nan, 0.5, 0.75, 0.25, 1.0, 0.25};
    std::copy(values, values + 8, pairs.values.get());
    const PairedSummary summary = summarise_pair(pairs, 0.5);
    EXPECT_EQ(summary.n_defined, 3);
    EXPECT_EQ(summary.ci_lo, 0.25);  // differences 0.25, 0.5, 0.75
    EXPECT_EQ(summary.ci_hi, 0.75);
    // The squared deviations 0.0625, 0 and 0.0625 are divided by n - 1 = 2, where n counts the
    // defined resamples only; the root of 0.0625 is 0.25.
    EXPECT_DOUBLE_EQ(summary.se, 0.25);
    pairs.rows = 0;
    EXPECT_TRUE(std::isnan(summarise_pair(pairs, 0.5).ci_lo));
}

}  // namespace
}  // namespace velmara

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "bootstrap/category_scores.h"
#include "bootstrap/multinomial.h"
#include "failure_of.h"
#include "runtime/memory_guard.h"

namespace velmara {
namespace {

const std::vector<double> kPlain2{0, 1, 1, 0};

TEST(Categories, TwoCategoriesDrawAsTheTwoByTwoTable) {
    // Read as a 2 x 2 table, the cells tp, fp, fn, tn have the judged coding in
    // the rows: the same draws, with precision and recall swapped.
    const std::vector<std::int64_t> cells{9, 3, 4, 24};
    const CategoryTable table{cells, 2, kPlain2};
    const MetricRows ours = resample_categories("evaluate", table, 500, 3);
    const MetricRows binary = resample_table("evaluate", {9, 3, 4, 24}, 500, 3);
    ASSERT_EQ(ours.columns, table.columns());
    for (std::size_t r = 0; r < 500; ++r) {
        const double* own = ours.values.get() + r * ours.columns;
        const double* two = binary.values.get() + r * 8;
        EXPECT_EQ(own[0], two[4]);                  // accuracy
        EXPECT_NEAR(own[1], two[7], 1e-14);          // kappa
        EXPECT_EQ(own[5], two[1]);                  // category 0's share in the rows
        EXPECT_EQ(own[6], two[0]);                  // and in the columns
        EXPECT_EQ(std::isnan(own[7]), std::isnan(two[3]));
        if (!std::isnan(two[3])) EXPECT_EQ(own[7], two[3]);  // category 0's "precision"
        if (!std::isnan(two[2])) EXPECT_EQ(own[8], two[2]);  // and "recall"
    }
}

TEST(Categories, PairsOfTwoCategoriesDrawAsThePairsOfTwoLabels) {
    // With k = 2 the joint cells have the order of the eight cells of two labels.
    const std::vector<std::int64_t> joint{12, 3, 4, 1, 2, 5, 3, 20};
    const std::vector<std::int64_t> shape_cells(4, 1);
    const CategoryTable shape{shape_cells, 2, kPlain2};
    const JointCells cells{12, 3, 4, 1, 2, 5, 3, 20};
    for (const auto& [column, index] : {std::pair{0u, 4u}, std::pair{1u, 7u}}) {
        const MetricRows ours = resample_category_pair("compare", shape, joint, column, 300, 5);
        const MetricRows binary = resample_pair("compare", cells, index, 300, 5);
        for (std::size_t i = 0; i < 600; ++i) {
            EXPECT_NEAR(ours.values[i], binary.values[i], 1e-14) << i;
        }
    }
    EXPECT_EQ(failure_of([&] { resample_category_pair("compare", shape, cells, 99, 2, 0); }),
              "invalid_argument: compare: unknown score");
    EXPECT_EQ(failure_of([&] {
                  resample_category_pair("compare", shape, std::span(joint).first(7), 0, 2, 0);
              }),
              "invalid_argument: compare: joint must hold k**3 counts");
}

TEST(Categories, ScoresOfAThreeByThreeTable) {
    // Rows: reference; columns: judged.
    const std::vector<std::int64_t> cells{5, 1, 0, 2, 6, 2, 0, 0, 4};
    const std::vector<double> weights{0, 1, 1, 1, 0, 1, 1, 1, 0, 0, 1, 4, 1, 0, 1, 4, 1, 0};
    const CategoryTable table{cells, 3, weights};
    std::vector<double> out(table.columns());
    score_categories(table, cells, out);
    EXPECT_DOUBLE_EQ(out[0], 15.0 / 20);
    const double expected = (6 * 7 + 10 * 7 + 4 * 6) / 400.0;
    EXPECT_DOUBLE_EQ(out[1], (0.75 - expected) / (1 - expected));
    // Weighted: 5 weighted disagreements against 42 + 4 * 36 + 70 + 60 + 4 * 28 + 28
    // expected by chance, over 20 items.
    EXPECT_DOUBLE_EQ(out[2], 1 - 5.0 / (456.0 / 20));
    EXPECT_DOUBLE_EQ(out[6], 7.0 / 20);  // category 0: share in the judged coding
    EXPECT_DOUBLE_EQ(out[7], 6.0 / 20);  // in the reference
    EXPECT_DOUBLE_EQ(out[8], 5.0 / 7);   // precision
    EXPECT_DOUBLE_EQ(out[9], 5.0 / 6);   // recall
    EXPECT_DOUBLE_EQ(out[10], 10.0 / 13);  // F1
    EXPECT_DOUBLE_EQ(out[18], 4.0 / 6);  // category 2: precision
    EXPECT_DOUBLE_EQ(out[3], (5.0 / 7 + 6.0 / 7 + 4.0 / 6) / 3);  // macro precision
    // A category the judged coding never uses: its precision and the macro one undefined.
    const std::vector<std::int64_t> unused{5, 0, 1, 2, 0, 3, 0, 0, 4};
    score_categories(table, unused, out);
    EXPECT_TRUE(std::isnan(out[13]));  // category 1's precision
    EXPECT_TRUE(std::isnan(out[3]));
    EXPECT_FALSE(std::isnan(out[4]));
}

TEST(Categories, LeaveOneOutAndChecks) {
    const std::vector<std::int64_t> cells{2, 0, 1, 3};
    const MetricRows rows = category_leave_one_out("evaluate", {cells, 2, kPlain2});
    EXPECT_DOUBLE_EQ(rows.values[0 * rows.columns], 4.0 / 5);
    EXPECT_TRUE(std::isnan(rows.values[1 * rows.columns]));
    EXPECT_DOUBLE_EQ(rows.values[2 * rows.columns], 5.0 / 5);
    const std::vector<std::int64_t> empty{0, 0, 0, 0}, odd{1, 2, 3};
    EXPECT_EQ(failure_of([&] { resample_categories("evaluate", {empty, 2, kPlain2}, 2, 0); }),
              "invalid_argument: evaluate: the table holds no items");
    EXPECT_EQ(failure_of([&] { resample_categories("evaluate", {odd, 2, kPlain2}, 2, 0); }),
              "invalid_argument: evaluate: cells must hold k * k counts");
    EXPECT_EQ(failure_of([&] { resample_categories("evaluate", {cells, 2, kPlain2}, 0, 0); }),
              "invalid_argument: evaluate: n_bootstrap must be at least 1");
    EXPECT_THROW(resample_categories("evaluate", {cells, 2, kPlain2}, 2'147'483'647, 0),
                 MemoryNeedTooLarge);
}

}  // namespace
}  // namespace velmara

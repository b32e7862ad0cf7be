/*
 * Checks the table that rebuilds a confusion matrix, as proportions, from two metric values and
 * one free cell. The path runs from finding the entry for a pair of names, through putting the
 * values in the entry's order, to evaluating the cells, bounding the free cell and normalizing the
 * result. Hand-worked examples cover the clamps and divisor guards one by one. A random round trip
 * then takes the metrics of known matrices and asks each entry to give the matrix back, which ties
 * the cell formulas and the bounds together.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <utility>

#include "formulas/formula_table.h"
#include "metrics/metric_names.h"
#include "metrics/metric_set.h"

namespace velmara {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Table entries are numbered from 1, as in their comments.
const FormulaEntry& entry_number(std::size_t number) { return formula_table().at(number - 1); }

// The subtraction needs entry to point into the table's own storage. A null pointer gives 0, which
// no entry has, since numbering starts at 1.
std::size_t number_of(const FormulaEntry* entry) {
    return entry ? static_cast<std::size_t>(entry - formula_table().data()) + 1 : 0;
}

TEST(FormulaTable, CoversEveryPairOfCanonicalMetricsOnceExceptAccuracyWithKappa) {
    // Seven names make 21 pairs, 20 without the excluded one. Their order here counts: each
    // expected pair puts the earlier name first, so an entry stored as precision, b1 would not
    // match.
    const char* metrics[] = {"b1", "b2", "precision", "recall", "accuracy", "FOR", "kappa"};
    std::set<std::pair<std::string, std::string>> expected;
    for (int i = 0; i < 7; ++i) {
        for (int j = i + 1; j < 7; ++j) {
            if (std::string(metrics[i]) != "accuracy" || std::string(metrics[j]) != "kappa") {
                expected.emplace(metrics[i], metrics[j]);
            }
        }
    }
    // A set hides duplicates, so the size check of 20 below is what rules out a pair listed twice.
    std::set<std::pair<std::string, std::string>> present;
    int free_tp = 0;
    for (const FormulaEntry& entry : formula_table()) {
        present.emplace(entry.metric1, entry.metric2);
        free_tp += entry.free_cell == "tp";
    }
    EXPECT_EQ(formula_table().size(), 20u);
    EXPECT_EQ(present, expected);
    // 18 entries leave tp free; with entry 2 (fn) and entry 8 (fp) that accounts for all 20.
    EXPECT_EQ(free_tp, 18);
    EXPECT_EQ(entry_number(2).free_cell, "fn");
    EXPECT_EQ(entry_number(8).free_cell, "fp");
    // Each call must return the same object, because entry pointers and number_of rely on one
    // table address.
    EXPECT_EQ(&formula_table(), &formula_table());
}

struct Lookup {
    const char* name1;
    const char* name2;
    std::size_t number;  // 0: none
};

void PrintTo(const Lookup& c, std::ostream* os) { *os << c.name1 << " with " << c.name2; }

class FindFormula : public ::testing::TestWithParam<Lookup> {};

TEST_P(FindFormula, FindsTheUnorderedPair) {
    EXPECT_EQ(number_of(find_formula(GetParam().name1, GetParam().name2)), GetParam().number);
}

// Names must match exactly, in either order. Other spellings and related names such as Kappa,
// baserate or FDR find nothing, so a caller has to translate them first.
INSTANTIATE_TEST_SUITE_P(Examples, FindFormula,
                         ::testing::Values(Lookup{"b1", "b2", 1}, Lookup{"b2", "b1", 1},
                                           Lookup{"precision", "b1", 2},
                                           Lookup{"kappa", "FOR", 20},
                                           Lookup{"accuracy", "kappa", 0},
                                           Lookup{"kappa", "accuracy", 0}, Lookup{"b1", "b1", 0},
                                           Lookup{"tp", "b1", 0}, Lookup{"baserate", "b2", 0},
                                           Lookup{"FDR", "b1", 0}, Lookup{"Kappa", "b1", 0},
                                           Lookup{"", "b1", 0}));

TEST(ValuesInEntryOrder, ExchangesWhenTheEntryListsTheSecondNameFirst) {
    const FormulaEntry& entry = entry_number(2);  // b1, precision
    // The name passed is that of the second value. Here it is the entry's second metric, so the
    // values stay; in the next call it is b1, the entry's first, so they change places.
    const EntryValues kept = values_in_entry_order(entry, "precision", 0.5, 0.8);
    const EntryValues exchanged = values_in_entry_order(entry, "b1", 0.8, 0.5);
    EXPECT_EQ(kept.x1, 0.5);
    EXPECT_EQ(kept.x2, 0.8);
    EXPECT_EQ(exchanged.x1, 0.5);
    EXPECT_EQ(exchanged.x2, 0.8);
}

// x1 and x2 are in the entry's own order and free is the value of its free cell. The four cells
// and valid are what should come out after clamping.
struct Evaluation {
    std::size_t number;
    double x1, x2, free;
    double tp, fp, fn, tn;
    bool valid;
};

void PrintTo(const Evaluation& c, std::ostream* os) {
    *os << "entry " << c.number << " at " << c.x1 << ", " << c.x2 << ", free " << c.free;
}

class EvaluateCells : public ::testing::TestWithParam<Evaluation> {};

TEST_P(EvaluateCells, GivesTheCellsAndValidity) {
    const Evaluation& c = GetParam();
    const CellValues cells = evaluate_cells(entry_number(c.number), c.x1, c.x2, c.free);
    // The tolerance is far below the clamp size of 1e-10, so a missing clamp shows as a failure.
    EXPECT_NEAR(cells.tp, c.tp, 1e-15);
    EXPECT_NEAR(cells.fp, c.fp, 1e-15);
    EXPECT_NEAR(cells.fn, c.fn, 1e-15);
    EXPECT_NEAR(cells.tn, c.tn, 1e-15);
    EXPECT_EQ(cells.valid, c.valid);
}

// In entry 1, b1 = 0.3, b2 = 0.4 and tp = 0.1 give fp = 0.3 - 0.1, fn = 0.4 - 0.1 and tn as the
// remaining 0.4. The case with tp = -5e-11 also fixes the order of steps: fp and fn subtract the
// raw tp, but tn is taken after tp has become 1e-10, which gives 0.3 - 2e-10 and not 0.3 - 5e-11.
INSTANTIATE_TEST_SUITE_P(
    Examples, EvaluateCells,
    ::testing::Values(
        Evaluation{1, 0.3, 0.4, 0.1, 0.1, 0.2, 0.3, 0.4, true},
        Evaluation{1, 0.7, 0.6, 0.1, 0.1, 0.6, 0.5, -0.2, false},
        // Clamping: a tp just below zero becomes 1e-10, fp and fn become 0, tn 1e-10.
        Evaluation{1, 0.3, 0.4, -5e-11, 1e-10, 0.3 + 5e-11, 0.4 + 5e-11, 0.3 - 2e-10, true},
        Evaluation{1, 0.1 - 5e-11, 0.5, 0.1, 0.1, 0.0, 0.4, 0.5, true},
        Evaluation{1, 0.5, 0.1 - 5e-11, 0.1, 0.1, 0.4, 0.0, 0.5, true},
        Evaluation{1, 0.6, 0.6 + 5e-11, 0.2, 0.2, 0.4, 0.4 + 5e-11, 1e-10, true},
        // A cell of -2e-10 is kept and makes the result invalid.
        Evaluation{1, 0.3, 0.4, -2e-10, -2e-10, 0.3 + 2e-10, 0.4 + 2e-10, 0.3 - 2e-10, false},
        Evaluation{1, 0.1 - 2e-10, 0.5, 0.1, 0.1, -2e-10, 0.4, 0.5 + 2e-10, false},
        Evaluation{1, 0.5, 0.1 - 2e-10, 0.1, 0.1, 0.4, -2e-10, 0.5 + 2e-10, false},
        Evaluation{1, 0.6, 0.6 + 2e-10, 0.2, 0.2, 0.4, 0.4 + 2e-10, -2e-10, false},
        // Entry 2 (b1, precision) leaves fn free; entry 8 (b2, recall) leaves fp free.
        Evaluation{2, 0.5, 0.8, 0.05, 0.4, 0.1, 0.05, 0.45, true},
        Evaluation{8, 0.45, 40.0 / 45, 0.1, 0.4, 0.1, 0.05, 0.45, true},
        // Divisor guards: 0 for entry 3, 1e-12 for entry 12.
        Evaluation{3, 0.3, 0.0, 0.1, 0.1, 0.2, 0.0, 0.7, true},
        Evaluation{12, 0.5, 1e-13, 0.1, 0.1, 0.1, 0.0, 0.8, true},
        Evaluation{3, 0.3, 1e-13, 1e-14, 1e-14, 0.3 - 1e-14, 0.1 - 1e-14, 0.6 + 1e-14, true},
        // Entry 20 at the matrix tp 0.2, fp 0.1, fn 0.15, tn 0.55.
        Evaluation{20, 0.15 / 0.7, 0.19 / 0.44, 0.2, 0.2, 0.1, 0.15, 0.55, true}));

TEST(EvaluateCells, NanAndInfiniteCellsAreInvalid) {
    // Entry 13's fn divides by precision without a guard.
    const CellValues unguarded = evaluate_cells(entry_number(13), 0.0, 0.5, 0.1);
    EXPECT_EQ(unguarded.fp, 0.0);
    EXPECT_EQ(unguarded.fn, -kInf);
    EXPECT_FALSE(unguarded.valid);
    // In entry 1 the second value feeds fn, and fn feeds tn, so both turn NaN. Ordered comparisons
    // with NaN are false, so a check for negative cells alone would let them through.
    const CellValues nan = evaluate_cells(entry_number(1), 0.3, kNaN, 0.1);
    EXPECT_TRUE(std::isnan(nan.fn));
    EXPECT_TRUE(std::isnan(nan.tn));
    EXPECT_FALSE(nan.valid);
}

struct Bound {
    std::size_t number;
    // Picks the function under test: free_max when true, free_min when false.
    bool upper;
    double x1, x2;
    double expected;
};

void PrintTo(const Bound& c, std::ostream* os) {
    *os << "entry " << c.number << (c.upper ? " free_max(" : " free_min(") << c.x1 << ", "
        << c.x2 << ")";
}

class FreeBounds : public ::testing::TestWithParam<Bound> {};

TEST_P(FreeBounds, FollowTheirGuards) {
    const Bound& c = GetParam();
    const FormulaEntry& entry = entry_number(c.number);
    const double bound = c.upper ? entry.free_max(c.x1, c.x2) : entry.free_min(c.x1, c.x2);
    // NaN equals nothing, not even itself, and the difference of two equal infinities is NaN, so
    // neither suits the tolerance check used for finite bounds.
    if (std::isnan(c.expected)) {
        EXPECT_TRUE(std::isnan(bound)) << bound;
    } else if (std::isinf(c.expected)) {
        EXPECT_EQ(bound, c.expected);
    } else {
        EXPECT_NEAR(bound, c.expected, 1e-15);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Examples, FreeBounds,
    ::testing::Values(
        // min(x, y) takes y only when y < x.
        Bound{1, true, 0.3, 0.4, 0.3}, Bound{1, true, kNaN, 0.4, kNaN},
        Bound{1, true, 0.3, kNaN, 0.3},
        // max0 turns negatives and NaN into 0.
        Bound{4, false, 0.3, 0.5, 0.0}, Bound{4, false, 0.6, 0.7, 0.3},
        Bound{4, false, kNaN, 0.5, 0.0},
        // Smallest of (1, precision, recall, precision recall / (p + r - p r)).
        Bound{12, true, 0.8, 0.8, 2.0 / 3}, Bound{12, true, 0.0, 0.0, 0.0},
        Bound{13, true, 1.0, 0.7, 0.7}, Bound{16, true, 1.0, 0.7, 0.7},
        Bound{15, true, 0.8, 1.0, 0.8},
        // Entry 18's bound and entry 19's lower bound have no guard.
        Bound{18, true, 0.5, 1.0, -kInf}, Bound{19, false, 1.0, 0.0, 0.0},
        Bound{19, false, 0.9, 0.5, 0.8},
        Bound{20, false, 0.15 / 0.7, 0.19 / 0.44, (0.19 / 0.44) * (0.15 / 0.7) /
                                                     (2 * (1 - 0.19 / 0.44) * (1 - 0.15 / 0.7))},
        Bound{20, false, 1.0, 0.5, 0.0}, Bound{20, true, 0.3, 0.5, 1.0},
        Bound{10, false, 0.5, 1.0, 0.0}, Bound{10, false, 0.5, 0.2, 0.375},
        // At b1 = 0.25 and kappa = 3 the divisor of entry 6 is exactly 0.
        Bound{6, false, 0.25, 3.0, 0.0}, Bound{6, true, 0.25, 3.0, 0.25}));

TEST(FreeInterval, PullsBothBoundsInWithoutCheckingTheirOrder) {
    const FreeInterval wide = free_interval(entry_number(1), 0.3, 0.4);
    EXPECT_EQ(wide.lo, 0.0 + 1e-10);
    EXPECT_EQ(wide.hi, 0.3 - 1e-10);
    // With b1 = 0 both raw bounds are 0, and pulling each in by 1e-10 leaves lo above hi. The
    // interval is returned that way, so a caller has to treat lo > hi as having no free value.
    const FreeInterval reversed = free_interval(entry_number(1), 0.0, 0.4);
    EXPECT_EQ(reversed.lo, 1e-10);
    EXPECT_EQ(reversed.hi, -1e-10);
    // The matrix tp 0.2, fp 0.1, fn 0.15, tn 0.55 has these two metric values, so its tp of 0.2
    // lies above this lower bound.
    EXPECT_NEAR(free_interval(entry_number(20), 0.15 / 0.7, 0.19 / 0.44).lo, 0.1036, 1e-4);
}

// FDR is 1 - precision, so an FDR of 0.2 is looked up as a precision of 0.8. The match is
// case-sensitive, and other names pass their value through unchanged.
TEST(TableValue, ComplementsOnlyTheNameFdr) {
    EXPECT_EQ(table_value("FDR", 0.2), 0.8);
    EXPECT_EQ(table_value("precision", 0.2), 0.2);
    EXPECT_EQ(table_value("fdr", 0.2), 0.2);
}

TEST(NormalizedMetrics, DividesByTheSumOfTheCells) {
    // Clamped cells need not add up to 1; these sum to 1 - 1e-10, so dividing by the sum is a real
    // step.
    const CellValues clamped{1e-10, 0.3, 0.4, 0.3 - 2e-10, true};
    const MetricSet m = normalized_metrics(clamped);
    EXPECT_NEAR(((m.tp + m.fp) + m.fn) + m.tn, 1.0, 1e-15);
    EXPECT_DOUBLE_EQ(m.fp, 0.3 / (((1e-10 + 0.3) + 0.4) + (0.3 - 2e-10)));
    // The valid flag is not consulted.
    const MetricSet invalid = normalized_metrics({0.1, 0.6, 0.5, -0.2, false});
    // These cells already sum to 1, so the negative tn comes back as it went in.
    EXPECT_NEAR(invalid.tn, -0.2, 1e-15);
}

// A proportion matrix whose unnormalized cells are log-uniform in [smallest, 1].
ConfusionMatrix random_matrix(std::mt19937_64& engine, double smallest) {
    // Uniform logarithms spread the weights evenly over orders of magnitude. With smallest = 1e-6,
    // a cell is as likely to fall between 1e-6 and 1e-5 as between 0.1 and 1, which plain uniform
    // weights would almost never give.
    std::uniform_real_distribution<double> log_weight(std::log(smallest), 0.0);
    const double tp = std::exp(log_weight(engine)), fp = std::exp(log_weight(engine)),
                 fn = std::exp(log_weight(engine)), tn = std::exp(log_weight(engine));
    const double sum = tp + fp + fn + tn;
    return {tp / sum, fp / sum, fn / sum, tn / sum};
}

// Any name other than tp or fp is read as fn, which is enough for the free cells the table uses.
double cell_named(const ConfusionMatrix& cm, const std::string& name) {
    if (name == "tp") return cm.tp;
    if (name == "fp") return cm.fp;
    return cm.fn;
}

struct Spread {
    double smallest;       // smallest unnormalized cell
    double tolerance_20;   // for entry 20, whose root loses digits to cancellation
};

void PrintTo(const Spread& c, std::ostream* os) { *os << "cells down to " << c.smallest; }

class RebuildRandomMatrices : public ::testing::TestWithParam<Spread> {};

// Every entry gives back a matrix from its true metric values and true free
// cell (entry 20, whose fp is one root of a quadratic: a matrix with the same
// two metric values), and the true free cell lies within the entry's bounds.
TEST_P(RebuildRandomMatrices, FromTheirOwnMetrics) {
    // The fixed seed repeats the same 2000 matrices on each run, so a failure can be reproduced.
    std::mt19937_64 engine(20261218);
    constexpr double kTolerance = 1e-9;
    for (int trial = 0; trial < 2000; ++trial) {
        const ConfusionMatrix cm = random_matrix(engine, GetParam().smallest);
        const MetricSet truth = metrics_from_cm(cm);
        for (std::size_t number = 1; number <= 20; ++number) {
            const FormulaEntry& entry = entry_number(number);
            const double x1 = get_metric(truth, entry.metric1);
            const double x2 = get_metric(truth, entry.metric2);
            const double free = cell_named(cm, entry.free_cell);
            SCOPED_TRACE(::testing::Message()
                         << "entry " << number << " matrix " << cm.tp << " " << cm.fp << " "
                         << cm.fn << " " << cm.tn);
            // The slack of 1e-12 absorbs rounding when the true free cell lies on or next to a
            // bound.
            EXPECT_LE(entry.free_min(x1, x2), free + 1e-12);
            EXPECT_GE(entry.free_max(x1, x2), free - 1e-12);
            const CellValues cells = evaluate_cells(entry, x1, x2, free);
            // The other root may be a different matrix, so its cells cannot be compared with cm.
            // Only the two input metrics are, after normalizing, and the validity check below is
            // skipped.
            if (number == 20) {
                const MetricSet rebuilt = normalized_metrics(cells);
                EXPECT_NEAR(rebuilt.for_rate, truth.for_rate, GetParam().tolerance_20);
                EXPECT_NEAR(rebuilt.kappa, truth.kappa, GetParam().tolerance_20);
                continue;
            }
            EXPECT_TRUE(cells.valid);
            EXPECT_NEAR(cells.tp, cm.tp, kTolerance);
            EXPECT_NEAR(cells.fp, cm.fp, kTolerance);
            EXPECT_NEAR(cells.fn, cm.fn, kTolerance);
            EXPECT_NEAR(cells.tn, cm.tn, kTolerance);
        }
    }
}

// Cells down to 1e-6 loosen the tolerance for entry 20 alone, from 1e-9 to 1e-5; the other entries
// keep 1e-9 in both runs.
INSTANTIATE_TEST_SUITE_P(Spreads, RebuildRandomMatrices,
                         ::testing::Values(Spread{0.01, 1e-9}, Spread{1e-6, 1e-5}));

}  // namespace
}  // namespace velmara

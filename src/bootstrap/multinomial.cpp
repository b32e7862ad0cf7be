/*
 * Resamples tables of counts with a seeded engine and scores each drawn table into one row of a
 * flat buffer. Single tables give a row of all scores, while paired codings are drawn from their
 * joint table and split into two tables, so each row holds one score for both. Leave-one-out forms
 * score the table with one item removed per cell instead of drawing. Inputs and memory are checked
 * before the first draw, and the paired rows are later reduced to an interval of their
 * differences.
 */
#include "bootstrap/multinomial.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "bootstrap/binomial.h"
#include "bootstrap/summary.h"
#include "runtime/memory_guard.h"
#include "runtime/work_monitor.h"

namespace velmara {

namespace {

// About the nanoseconds of work of one binomial draw and one scoring.
constexpr std::int64_t kWorkPerCell = 25;
constexpr std::int64_t kWorkPerScore = 40;
// A final group of fewer than 256 resamples is neither charged nor reported, so progress need not
// reach 1.
constexpr std::int32_t kResamplesPerCharge = 256;

// The memory a call takes, in multiples of its rows: a table's rows and the
// copies its caller makes of them to summarise them; a pair's rows and the
// differences of the pairs, half their size.
constexpr double kTableRowCopies = 3;
constexpr double kPairRowCopies = 1.5;

// The conversion is exact for checked tables, whose counts are at most 2^53.
ConfusionMatrix matrix_of(const TableCells& cells) {
    return {static_cast<double>(cells[0]), static_cast<double>(cells[1]),
            static_cast<double>(cells[2]), static_cast<double>(cells[3])};
}

// The memory check comes before the allocation: 10000 resamples of 8 values with 3 copies ask for
// 1,920,000 bytes. The buffer is left uninitialised, so the caller must write every value of every
// row.
MetricRows checked_buffer(std::string_view routine, std::int32_t n_bootstrap,
                          std::size_t per_resample, double copies) {
    if (n_bootstrap < 1) {
        throw std::invalid_argument(std::string(routine) + ": n_bootstrap must be at least 1");
    }
    const double bytes = copies * static_cast<double>(n_bootstrap) *
                         static_cast<double>(per_resample * sizeof(double));
    check_memory_need(routine, "n_bootstrap", n_bootstrap, bytes);
    const auto rows = static_cast<std::size_t>(n_bootstrap);
    return {std::make_unique_for_overwrite<double[]>(rows * per_resample), rows, per_resample};
}

// Runs body(r) for each resample r, charging work and reporting progress.
template <class Body>
void for_each_resample(std::int32_t n_bootstrap, std::int64_t work_per_resample, Body&& body) {
    for (std::int32_t r = 0; r < n_bootstrap; ++r) {
        body(r);
        if ((r + 1) % kResamplesPerCharge == 0) {
            report_progress(static_cast<double>(r + 1) / n_bootstrap);
            charge_work(work_per_resample * kResamplesPerCharge);
        }
    }
}

}  // namespace

// This order fixes the column numbers of the two-category rows and the meaning of the index given
// to resample_pair, where 0 is baserate and 7 is kappa. Reordering it changes which metric an
// index selects.
std::array<double, 8> reported_metrics(const MetricSet& m) {
    return {m.baserate, m.baserate2, m.precision, m.recall, m.accuracy, m.fdr, m.for_rate, m.kappa};
}

std::int64_t checked_total(std::string_view routine, std::span<const std::int64_t> cells) {
    std::int64_t total = 0;
    for (const std::int64_t cell : cells) {
        // Comparing with the room left, rather than adding first, keeps the sum from overflowing.
        // Up to 2^53 every whole number is exact as a double, which the scoring relies on.
        if (cell < 0 || cell > (std::int64_t{1} << 53) - total) {
            throw std::invalid_argument(std::string(routine) +
                                        ": cells must be counts from 0 to 2**53 in total");
        }
        total += cell;
    }
    if (total == 0) {
        throw std::invalid_argument(std::string(routine) + ": the table holds no items");
    }
    return total;
}

MetricRows resample_table(std::string_view routine, const TableCells& cells,
                          std::int32_t n_bootstrap, std::uint64_t seed) {
    const std::int64_t total = checked_total(routine, cells);
    MetricRows out = checked_buffer(routine, n_bootstrap, 8, kTableRowCopies);
    // One engine serves all rounds in turn, so a row depends on the draws before it. With the same
    // cells and seed, a shorter run gives the first rows of a longer one.
    Engine64 engine(seed);
    TableCells drawn{};
    for_each_resample(n_bootstrap, 4 * kWorkPerCell + kWorkPerScore, [&](std::int32_t r) {
        draw_multinomial(engine, cells, total, drawn);
        const std::array<double, 8> metrics = reported_metrics(defined_metrics(matrix_of(drawn)));
        std::copy(metrics.begin(), metrics.end(), out.values.get() + std::ptrdiff_t{r} * 8);
    });
    return out;
}

// Row i holds the metrics after removing one item from cell i. Items in the same cell are
// interchangeable, so one row stands for all of them. The cells are not validated here.
std::vector<double> leave_one_out(const TableCells& cells) {
    std::vector<double> out(4 * 8, std::numeric_limits<double>::quiet_NaN());
    const std::int64_t total = cells[0] + cells[1] + cells[2] + cells[3];
    for (std::size_t i = 0; i < 4; ++i) {
        // An empty cell has no item to remove, and removing the only item would leave an empty
        // table; such rows stay NaN.
        if (cells[i] == 0 || total == 1) {
            continue;
        }
        TableCells less = cells;
        --less[i];
        const std::array<double, 8> metrics = reported_metrics(defined_metrics(matrix_of(less)));
        std::copy(metrics.begin(), metrics.end(), out.begin() + static_cast<std::ptrdiff_t>(i * 8));
    }
    return out;
}

MetricRows resample_categories(std::string_view routine, const CategoryTable& table,
                               std::int32_t n_bootstrap, std::uint64_t seed) {
    check_category_table(routine, table);
    const std::int64_t total = checked_total(routine, table.cells);
    const std::size_t columns = table.columns();
    MetricRows out = checked_buffer(routine, n_bootstrap, columns, kTableRowCopies);
    Engine64 engine(seed);
    // Reused by every round, which is sound because draw_multinomial writes each cell anew.
    std::vector<std::int64_t> drawn(table.cells.size());
    const auto cells = static_cast<std::int64_t>(table.cells.size());
    const auto scores = static_cast<std::int64_t>(columns);
    for_each_resample(n_bootstrap, cells * kWorkPerCell + scores * kWorkPerScore,
                      [&](std::int32_t r) {
        draw_multinomial(engine, table.cells, total, drawn);
        score_categories(table, drawn,
                         {out.values.get() + static_cast<std::size_t>(r) * columns, columns});
    });
    return out;
}

MetricRows category_leave_one_out(std::string_view routine, const CategoryTable& table) {
    check_category_table(routine, table);
    const std::int64_t total = checked_total(routine, table.cells);
    const std::size_t rows = table.cells.size(), columns = table.columns();
    // Rows grow with k squared and columns with k, so the need grows about as k cubed. For k = 100
    // and one weight matrix it is 3 * 10000 * 505 * 8 = 121,200,000 bytes.
    check_memory_need(routine, "k", static_cast<std::int64_t>(table.k),
                      kTableRowCopies * static_cast<double>(rows) *
                          static_cast<double>(columns * sizeof(double)));
    MetricRows out{std::make_unique_for_overwrite<double[]>(rows * columns), rows, columns};
    // The loop skips some rows, and the buffer starts uninitialised, so those rows get their NaN
    // here.
    std::fill_n(out.values.get(), rows * columns, std::numeric_limits<double>::quiet_NaN());
    std::vector<std::int64_t> less(table.cells.begin(), table.cells.end());
    for (std::size_t i = 0; i < rows; ++i) {
        if (less[i] == 0 || total == 1) {
            continue;
        }
        --less[i];
        score_categories(table, less, {out.values.get() + i * columns, columns});
        // Putting the item back lets one working copy serve all rows; without it the removals
        // would add up.
        ++less[i];
    }
    return out;
}

// Sums the joint table over the other coding to get each coding's own table, with the reference in
// rows. For k = 3, a = 1, b = 2 and reference 0, the count at joint index 15 is added to cell 1 of
// the first table and cell 2 of the second.
std::array<std::vector<std::int64_t>, 2> category_tables_of(std::span<const std::int64_t> joint,
                                                            std::size_t k) {
    std::array<std::vector<std::int64_t>, 2> tables{std::vector<std::int64_t>(k * k),
                                                    std::vector<std::int64_t>(k * k)};
    for (std::size_t a = 0; a < k; ++a) {
        for (std::size_t b = 0; b < k; ++b) {
            for (std::size_t reference = 0; reference < k; ++reference) {
                const std::int64_t items = joint[(a * k + b) * k + reference];
                tables[0][reference * k + a] += items;
                tables[1][reference * k + b] += items;
            }
        }
    }
    return tables;
}

// Only the k and weights of shape affect the scores; its cells must have the right size, but their
// counts are not read.
MetricRows resample_category_pair(std::string_view routine, const CategoryTable& shape,
                                  std::span<const std::int64_t> joint, std::size_t column,
                                  std::int32_t n_bootstrap, std::uint64_t seed) {
    check_category_table(routine, shape);
    const std::size_t k = shape.k;
    if (joint.size() != k * k * k) {
        throw std::invalid_argument(std::string(routine) + ": joint must hold k**3 counts");
    }
    if (column >= shape.columns()) {
        throw std::invalid_argument(std::string(routine) + ": unknown score");
    }
    const std::int64_t total = checked_total(routine, joint);
    MetricRows out = checked_buffer(routine, n_bootstrap, 2, kPairRowCopies);
    Engine64 engine(seed);
    std::vector<std::int64_t> drawn(joint.size());
    std::vector<double> scores(shape.columns());
    const auto cells = static_cast<std::int64_t>(joint.size());
    const auto scored = static_cast<std::int64_t>(2 * shape.columns());
    for_each_resample(n_bootstrap, cells * kWorkPerCell + scored * kWorkPerScore,
                      [&](std::int32_t r) {
        draw_multinomial(engine, joint, total, drawn);
        // Both tables come from the same draw, so they share its items and the two scores in a row
        // stay paired.
        const std::array<std::vector<std::int64_t>, 2> tables = category_tables_of(drawn, k);
        for (std::size_t coding = 0; coding < 2; ++coding) {
            score_categories(shape, tables[coding], scores);
            out.values[static_cast<std::size_t>(r) * 2 + coding] = scores[column];
        }
    });
    return out;
}

// Here the coding picks the row and the reference the column, the opposite of category_tables_of.
// Joint index 2 (a = 0, b = 1, reference 0) adds to cell 0 of the first table and cell 2 of the
// second.
std::array<TableCells, 2> tables_of(const JointCells& joint) {
    std::array<TableCells, 2> tables{};
    for (std::size_t a = 0; a < 2; ++a) {
        for (std::size_t b = 0; b < 2; ++b) {
            for (std::size_t reference = 0; reference < 2; ++reference) {
                const std::int64_t items = joint[a * 4 + b * 2 + reference];
                tables[0][a * 2 + reference] += items;
                tables[1][b * 2 + reference] += items;
            }
        }
    }
    return tables;
}

MetricRows resample_pair(std::string_view routine, const JointCells& joint, std::size_t index,
                         std::int32_t n_bootstrap, std::uint64_t seed) {
    if (index >= 8) {
        throw std::invalid_argument(std::string(routine) + ": unknown metric");
    }
    const std::int64_t total = checked_total(routine, joint);
    MetricRows out = checked_buffer(routine, n_bootstrap, 2, kPairRowCopies);
    Engine64 engine(seed);
    JointCells drawn{};
    for_each_resample(n_bootstrap, 8 * kWorkPerCell + 2 * kWorkPerScore, [&](std::int32_t r) {
        draw_multinomial(engine, joint, total, drawn);
        const std::array<TableCells, 2> tables = tables_of(drawn);
        for (std::size_t coding = 0; coding < 2; ++coding) {
            // Row r takes places 2r and 2r + 1, the layout summarise_pair reads.
            out.values[static_cast<std::size_t>(r) * 2 + coding] =
                reported_metrics(defined_metrics(matrix_of(tables[coding])))[index];
        }
    });
    return out;
}

// The difference is the first coding minus the second, so a positive value means the first scored
// higher.
PairedSummary summarise_pair(const MetricRows& pairs, double conf_level) {
    std::vector<double> differences;
    differences.reserve(pairs.rows);
    for (std::size_t r = 0; r < pairs.rows; ++r) {
        const double difference = pairs.values[2 * r] - pairs.values[2 * r + 1];
        // A NaN score in either coding makes the difference NaN, so the whole pair is dropped.
        if (!std::isnan(difference)) {
            differences.push_back(difference);
        }
    }
    const auto count = static_cast<std::int64_t>(differences.size());
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    // With no defined pair this returns before conf_level is looked at.
    if (count == 0) {
        return {nan, nan, nan, 0};
    }
    const MetricSummary summary =
        summarise(differences, percentile_positions(count, conf_level));
    return {summary.se, summary.ci_lo, summary.ci_hi, count};
}

}  // namespace velmara

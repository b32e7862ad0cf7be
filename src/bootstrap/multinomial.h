#pragma once

// Resampling coded items with replacement as multinomial draws over the
// cells of their table. Drawing n items with replacement from n items puts
// a Multinomial(n, cells / n) number of items in each cell, so a resample
// costs a few binomial draws whatever the number of items. Every resample
// is scored with defined_metrics: NaN where a metric is undefined.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "bootstrap/category_scores.h"
#include "metrics/metric_set.h"

namespace velmara {

// The eight reported metrics of a matrix, in report order.
std::array<double, 8> reported_metrics(const MetricSet& metrics);

// The cells tp, fp, fn, tn of one coding.
using TableCells = std::array<std::int64_t, 4>;

// The items of two codings against one reference, by (a, b, reference) with
// index a * 4 + b * 2 + reference, where 0 is the positive label.
using JointCells = std::array<std::int64_t, 8>;

// Rows of metric values, one per resample. The buffer is left uninitialised
// until the rows are written, so that a large one costs nothing before the
// draws start (and Ctrl-C is answered from the first resample on).
struct MetricRows {
    std::unique_ptr<double[]> values;
    std::size_t rows;
    std::size_t columns;
    std::span<const double> view() const { return {values.get(), rows * columns}; }
};

// Checks whole counts: every cell 0 or more, a positive total below 2^53.
// Throws std::invalid_argument "<routine>: ...".
std::int64_t checked_total(std::string_view routine, std::span<const std::int64_t> cells);

// n_bootstrap resamples of the table's items, from mt19937_64 seeded with
// seed: row r holds the reported metrics of resample r (B x 8, row-major).
// Guards the buffer with the memory guard (message "<routine>: n_bootstrap
// of ..."), charges its work to the current call and stops when asked.
MetricRows resample_table(std::string_view routine, const TableCells& cells,
                          std::int32_t n_bootstrap, std::uint64_t seed);

// The reported metrics of the table with one item of each cell left out,
// row i for cell i (4 x 8); NaN rows for cells without items or when the
// table has a single item.
std::vector<double> leave_one_out(const TableCells& cells);

// n_bootstrap resamples of the items of a k x k table, drawn as for
// resample_table over its k * k cells in row-major order: row r holds the
// scores of resample r (B x table.columns()). Guarded, charged and stoppable
// like resample_table.
MetricRows resample_categories(std::string_view routine, const CategoryTable& table,
                               std::int32_t n_bootstrap, std::uint64_t seed);

// The scores of the table with one item of cell i left out, row i for each of
// the k * k cells; NaN rows for cells without items or when the table has a
// single item. Guarded by the memory guard (message "<routine>: k of ...").
MetricRows category_leave_one_out(std::string_view routine, const CategoryTable& table);

// n_bootstrap paired resamples of the items of two codings in k categories
// against one reference, drawn over their k^3 joint cells (index
// (a * k + b) * k + reference): row r holds score `column` (of
// score_categories, with table.cells the joint's) of coding a and of coding b
// on resample r (B x 2). Guarded, charged and stoppable like resample_table.
MetricRows resample_category_pair(std::string_view routine, const CategoryTable& shape,
                                  std::span<const std::int64_t> joint, std::size_t column,
                                  std::int32_t n_bootstrap, std::uint64_t seed);

// Coding a's k x k table against the reference and coding b's, from the joint cells.
std::array<std::vector<std::int64_t>, 2> category_tables_of(std::span<const std::int64_t> joint,
                                                            std::size_t k);

// Coding a's table and coding b's, from the joint cells.
std::array<TableCells, 2> tables_of(const JointCells& joint);

// n_bootstrap paired resamples of the items: row r holds metric `index` (in
// report order) of coding a and of coding b on resample r (B x 2). Guarded,
// charged and stoppable like resample_table.
MetricRows resample_pair(std::string_view routine, const JointCells& joint, std::size_t index,
                         std::int32_t n_bootstrap, std::uint64_t seed);

// The differences a - b over the paired resamples that define the metric for
// both codings: their sample standard deviation (NaN for fewer than two),
// their percentile interval at conf_level in (0, 1) by the positions of
// bootstrap_metrics (NaN for none), and how many resamples define them.
struct PairedSummary {
    double se;
    double ci_lo;
    double ci_hi;
    std::int64_t n_defined;
};
PairedSummary summarise_pair(const MetricRows& pairs, double conf_level);

}  // namespace velmara

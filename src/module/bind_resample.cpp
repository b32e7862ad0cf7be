/*
 * Exposes the bootstrap and the paired permutation test to Python. Tables arrive as flat cell
 * counts, the draws run inside run_long_call, and the results are packed into dicts afterwards.
 * Large blocks of rows become NumPy arrays that take over the C++ buffer, while short rows of
 * scores become lists of floats. The table, category and pair functions each compute their
 * estimates from the given counts themselves and not from the draws. The same routine name is
 * passed down through the checks and the core calls.
 */
#include <nanobind/ndarray.h>
#include <nanobind/stl/array.h>
#include <nanobind/stl/string_view.h>
#include <nanobind/stl/vector.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "bootstrap/multinomial.h"
#include "bootstrap/paired_swap.h"
#include "bootstrap/summary.h"
#include "metrics/metric_names.h"
#include "module/bindings.h"
#include "module/long_call.h"
#include "module/results.h"

namespace velmara::bindings {

using namespace nb::literals;

namespace {

// The index is the distance from the start of the core's name list, so its order must be that of
// the reported metrics it later selects from. A name that is not in the list gives the list's
// size.
std::size_t metric_index(std::string_view metric) {
    const std::vector<std::string>& names = bootstrap_metric_names();
    return static_cast<std::size_t>(std::find(names.begin(), names.end(), metric) -
                                    names.begin());
}

// The rows as a new NumPy array that owns them.
nb::object numpy_array(MetricRows&& rows) {
    // Ownership moves from the unique pointer to the capsule, whose delete[] matches the array
    // form of the allocation. After this the rows no longer hold the buffer.
    double* values = rows.values.release();
    const nb::capsule owner(values, [](void* pointer) noexcept {
        delete[] static_cast<double*>(pointer);
    });
    // The array refers to the buffer and keeps the capsule alive, so the rows reach Python without
    // a copy.
    return nb::cast(nb::ndarray<nb::numpy, double, nb::ndim<2>>(values, {rows.rows, rows.columns},
                                                                owner));
}

// The values as a new NumPy array of the given number of columns.
nb::object numpy_array(const std::vector<double>& values, std::size_t columns) {
    // The row count follows from the size: 32 values in 8 columns make 4 rows. `columns` must not
    // be 0 and should divide the size evenly. The buffer may start uninitialised because the copy
    // below writes each element.
    MetricRows rows{std::make_unique_for_overwrite<double[]>(values.size()),
                    values.size() / columns, columns};
    std::copy(values.begin(), values.end(), rows.values.get());
    return numpy_array(std::move(rows));
}

// Takes exactly eight values, the width of a row of reported metrics; a change in that number must
// reach this type and the 8 passed for the leave-one-out rows.
nb::list float_list(const std::array<double, 8>& values) {
    nb::list list;
    for (const double value : values) {
        list.append(nb::float_(value));
    }
    return list;
}

// Relies on the cells being in the order tp, fp, fn, tn, the same order the Python callers use.
// Counts up to 2^53 convert to double exactly.
ConfusionMatrix matrix_of(const TableCells& cells) {
    return {static_cast<double>(cells[0]), static_cast<double>(cells[1]),
            static_cast<double>(cells[2]), static_cast<double>(cells[3])};
}

}  // namespace

void register_resample(nb::module_& m) {
    m.def(
        "_order_positions",
        [](std::int64_t count, double low_share, double high_share) {
            // With no values there is no position to return. Python sees this as a ValueError.
            if (count < 1) {
                throw std::invalid_argument("order_positions: count must be at least 1");
            }
            const PercentilePositions positions = share_positions(count, low_share, high_share);
            return std::array<std::int64_t, 2>{positions.lo, positions.hi};
        },
        "count"_a, "low_share"_a, "high_share"_a,
        "The 0-based positions, among count sorted values, of the ends of an interval whose "
        "tails hold the given shares: those of bootstrap_metrics' percentile intervals.");
    m.def(
        "_defined_metrics",
        [](std::string_view routine, const TableCells& cells) {
            // Comes first so that a table it refuses ends the call before any metric is computed.
            checked_total(routine, cells);
            const ConfusionMatrix matrix = matrix_of(cells);
            static const DictKeys keys{"estimates", "divisors"};
            // The estimates and the divisors come from the same matrix, so both lists describe one
            // table.
            return result_dict(keys, float_list(reported_metrics(defined_metrics(matrix))),
                               float_list(metric_divisors(matrix)));
        },
        "routine"_a, "cells"_a,
        "The reported metrics of a table (tp, fp, fn, tn), NaN where undefined, and their "
        "divisors.");
    m.def(
        "_resample_table",
        [](std::string_view routine, const TableCells& cells, std::int32_t n_bootstrap,
           std::uint64_t seed) {
            checked_total(routine, cells);
            const ConfusionMatrix matrix = matrix_of(cells);
            // The draws depend on the seed passed in, not on any state kept here, and no Python
            // object is touched until they are finished.
            MetricRows resamples =
                run_long_call([&] { return resample_table(routine, cells, n_bootstrap, seed); });
            static const DictKeys keys{"estimates", "divisors", "resamples", "leave_one_out"};
            // These estimates are built as in _defined_metrics, so both functions report the same
            // values for the same cells.
            return result_dict(keys, float_list(reported_metrics(defined_metrics(matrix))),
                               float_list(metric_divisors(matrix)),
                               numpy_array(std::move(resamples)),
                               numpy_array(leave_one_out(cells), 8));
        },
        "routine"_a, "cells"_a, "n_bootstrap"_a, "seed"_a,
        "Resamples of a table's items with replacement, as multinomial draws over its cells "
        "(tp, fp, fn, tn) from mt19937_64 seeded with seed. Returns the reported metrics of "
        "the table (NaN where undefined) and their divisors, the metrics of each resample "
        "(n_bootstrap x 8) and of the table with one item of each cell left out (4 x 8).");
    m.def(
        "_resample_categories",
        [](std::string_view routine, const std::vector<std::int64_t>& cells, std::size_t k,
           const std::vector<double>& weights, std::int32_t n_bootstrap, std::uint64_t seed) {
            // The table, the vectors it is made from and the checks below all belong to this call,
            // and they stay alive until the long call has returned.
            const CategoryTable table{cells, k, weights};
            // k and the weights are checked before columns() is used to size the scores.
            check_category_table(routine, table);
            checked_total(routine, cells);
            // One slot per score, to be filled by score_categories. In the order given below, 3
            // categories and one weight matrix make 1 + 1 + 3 + 5 * 3 = 20 scores.
            std::vector<double> estimates(table.columns());
            score_categories(table, cells, estimates);
            MetricRows loo = category_leave_one_out(routine, table);
            MetricRows resamples = run_long_call(
                [&] { return resample_categories(routine, table, n_bootstrap, seed); });
            nb::list scores;
            for (const double value : estimates) {
                scores.append(nb::float_(value));
            }
            static const DictKeys keys{"estimates", "resamples", "leave_one_out"};
            // Both blocks of rows are moved, so their buffers pass to NumPy; neither may be read
            // after this.
            return result_dict(keys, scores, numpy_array(std::move(resamples)),
                               numpy_array(std::move(loo)));
        },
        "routine"_a, "cells"_a, "k"_a, "weights"_a, "n_bootstrap"_a, "seed"_a,
        "Resamples of the items of a k x k table (rows: reference, columns: judged, "
        "row-major) with replacement, as multinomial draws over its cells from mt19937_64 "
        "seeded with seed. Scores, in order: accuracy, kappa under each k x k "
        "disagreement-weight matrix of weights, macro precision, recall and F1, then each "
        "category's share in the judged coding and in the reference, precision, recall and "
        "F1 (NaN where undefined). Returns the scores of "
        "the table, of each resample (n_bootstrap rows) and of the table with one item of "
        "each cell left out (k * k rows).");
    m.def(
        "_resample_category_pair",
        [](std::string_view routine, const std::vector<std::int64_t>& joint, std::size_t k,
           const std::vector<double>& weights, std::size_t column, std::int32_t n_bootstrap,
           std::uint64_t seed, double conf_level) {
            // The real counts are joint and have k * k * k cells, so a table of ones stands for
            // the k x k shape. It lets the same check vet k and the weights, and its counts are
            // not used as data. It is a named local so that it lives at least as long as `shape`.
            const std::vector<std::int64_t> shape_cells(k * k, 1);
            const CategoryTable shape{shape_cells, k, weights};
            check_category_table(routine, shape);
            // For k = 3 there must be 27 counts. An item that the codings put in categories 1 and
            // 2 and the reference in 0 is counted at (1 * 3 + 2) * 3 + 0 = 15.
            if (joint.size() != k * k * k) {
                throw std::invalid_argument(std::string(routine) +
                                            ": joint must hold k**3 counts");
            }
            checked_total(routine, joint);
            // Must come before the loop, which reads scores[column] without a check of its own.
            // The valid columns run from 0 to columns() - 1.
            if (column >= shape.columns()) {
                throw std::invalid_argument(std::string(routine) + ": unknown score");
            }
            nb::list estimates;
            std::vector<double> scores(shape.columns());
            // Reduces the joint counts to a k x k table for each coding and scores it. The scores
            // buffer is reused between the tables, so the wanted column is taken out before the
            // next pass.
            for (const std::vector<std::int64_t>& table : category_tables_of(joint, k)) {
                score_categories(shape, table, scores);
                estimates.append(nb::float_(scores[column]));
            }
            // Resampling and summary both run inside the long call. The resampled rows are a
            // temporary that ends there, so this function returns the summary without them, unlike
            // _resample_pair.
            const PairedSummary summary = run_long_call([&] {
                return summarise_pair(
                    resample_category_pair(routine, shape, joint, column, n_bootstrap, seed),
                    conf_level);
            });
            static const DictKeys keys{"estimates", "se", "ci_lo", "ci_hi", "n_defined"};
            return result_dict(keys, estimates, summary.se, summary.ci_lo, summary.ci_hi,
                               nb::int_(summary.n_defined));
        },
        "routine"_a, "joint"_a, "k"_a, "weights"_a, "column"_a, "n_bootstrap"_a, "seed"_a,
        "conf_level"_a,
        "Paired resamples of the items of two codings in k categories against one reference, "
        "as multinomial draws over their k**3 joint cells (index (a * k + b) * k + "
        "reference). Returns score `column` (as _resample_categories orders them) of each "
        "coding (NaN where undefined) and, over the resamples that define it for both, the "
        "standard deviation and percentile interval of the difference a - b and their "
        "number.");
    m.def(
        "_resample_pair",
        [](std::string_view routine, const JointCells& joint, std::string_view metric,
           std::int32_t n_bootstrap, std::uint64_t seed, double conf_level) {
            // Looked up once and used for both the resamples and the estimates, so the two refer
            // to the same metric.
            const std::size_t index = metric_index(metric);
            checked_total(routine, joint);
            // Splits the eight joint cells into one table per coding. An item that a calls
            // positive (0), b negative (1) and the reference positive (0) has index 0 * 4 + 1 * 2
            // + 0 = 2; it is a true positive for a and a false negative for b.
            const std::array<TableCells, 2> tables = tables_of(joint);
            // Declared outside the lambda because the rows are needed twice: for the summary
            // inside the long call, and afterwards as the returned array.
            MetricRows pairs{};
            const PairedSummary summary = run_long_call([&] {
                pairs = resample_pair(routine, joint, index, n_bootstrap, seed);
                return summarise_pair(pairs, conf_level);
            });
            nb::list estimates;
            for (const TableCells& table : tables) {
                // Computes the full set of metrics for this coding's table and keeps the one asked
                // for.
                estimates.append(nb::float_(
                    reported_metrics(defined_metrics(matrix_of(table)))[index]));
            }
            static const DictKeys keys{"estimates", "se", "ci_lo", "ci_hi", "n_defined", "pairs"};
            // The rows are moved out last, once the summary has been taken from them.
            return result_dict(keys, estimates, summary.se, summary.ci_lo, summary.ci_hi,
                               nb::int_(summary.n_defined), numpy_array(std::move(pairs)));
        },
        "routine"_a, "joint"_a, "metric"_a, "n_bootstrap"_a, "seed"_a, "conf_level"_a,
        "Paired resamples of the items of two codings against one reference, as multinomial "
        "draws over the eight joint cells (index a * 4 + b * 2 + reference, 0 positive). "
        "Returns the metric (a core name) of each coding (NaN where undefined) and, over the "
        "resamples that define it for both, the standard deviation and percentile interval "
        "of the difference a - b and their number, and the metric of both codings on each "
        "resample (n_bootstrap x 2, NaN where undefined).");
    m.def(
        "_paired_swap_test",
        [](std::string_view routine, const JointCells& joint, std::string_view metric,
           std::int32_t n_draws, std::uint64_t seed) {
            // The same lookup as in _resample_pair, so a metric name means the same in the test
            // and in the interval.
            const std::size_t index = metric_index(metric);
            // The seed matters only when the test falls back to Monte Carlo draws; the exact route
            // goes over the swap counts instead.
            const SwapTest test = run_long_call(
                [&] { return paired_swap_test(routine, joint, index, n_draws, seed); });
            static const DictKeys keys{"pvalue", "exact", "n_draws"};
            return result_dict(keys, nb::float_(test.pvalue), nb::bool_(test.exact),
                               nb::int_(test.n_draws));
        },
        "routine"_a, "joint"_a, "metric"_a, "n_draws"_a, "seed"_a,
        "The paired permutation test of the difference a - b of a metric (a core name) on "
        "the joint cells (as for _resample_pair): the two labels of an item swapped, exactly "
        "over every swap count when few items differ, otherwise by n_draws Monte Carlo draws "
        "from mt19937_64 seeded with seed. Returns the p-value, whether it is exact, and the "
        "Monte Carlo draws that define the metric.");
}

}  // namespace velmara::bindings

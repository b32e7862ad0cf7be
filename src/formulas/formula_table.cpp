/*
 * Turns two known metrics plus one trial value of the free cell into a proportion matrix and its
 * metrics. Callers find the entry for their pair, put their values in its order, search its free
 * interval, and evaluate and normalize the cells at points there.
 */
#include "formulas/formula_table.h"

#include <cmath>

namespace velmara {
namespace {

constexpr double kClamp = 1e-10;

// NaN fails both comparisons, so a cell from an unguarded division counts as outside.
bool in_unit_interval(double cell) { return cell >= 0 && cell <= 1; }

}  // namespace

const FormulaTable& formula_table() {
    // Never destroyed, like every table a running call reads: a call on a
    // daemon thread may still read it after the exit handlers.
    static const auto* const table = new FormulaTable(make_formula_table());
    return *table;
}

const FormulaEntry* find_formula(std::string_view name1, std::string_view name2) {
    const FormulaEntry* found = nullptr;
    int matches = 0;
    for (const FormulaEntry& entry : formula_table()) {
        if ((entry.metric1 == name1 && entry.metric2 == name2) ||
            (entry.metric1 == name2 && entry.metric2 == name1)) {
            // The scan goes on after a match so that a duplicated pair yields nullptr, not an
            // arbitrary row.
            found = &entry;
            ++matches;
        }
    }
    return matches == 1 ? found : nullptr;
}

EntryValues values_in_entry_order(const FormulaEntry& entry, std::string_view name2,
                                  double value1, double value2) {
    // For recall 0.8 and b1 0.3 the entry lists b1 first, so the result is {0.3, 0.8}.
    if (entry.metric1 == name2) {
        return {value2, value1};
    }
    return {value1, value2};
}

CellValues evaluate_cells(const FormulaEntry& entry, double x1, double x2, double free) {
    CellValues cells;
    cells.tp = entry.tp(x1, x2, free);
    cells.fp = entry.fp(x1, x2, free);
    cells.fn = entry.fn(x1, x2, free);
    // Cells negative only by rounding are clamped: tp and tn to 1e-10, fp and fn to 0.
    if (cells.tp < 0 && std::fabs(cells.tp) < kClamp) cells.tp = kClamp;
    if (cells.fp < 0 && std::fabs(cells.fp) < kClamp) cells.fp = 0.0;
    if (cells.fn < 0 && std::fabs(cells.fn) < kClamp) cells.fn = 0.0;
    // Taken as the remainder after the other clamps, so it absorbs their adjustments.
    cells.tn = ((1 - cells.tp) - cells.fp) - cells.fn;
    if (cells.tn < 0 && std::fabs(cells.tn) < kClamp) cells.tn = kClamp;
    cells.valid = in_unit_interval(cells.tp) && in_unit_interval(cells.fp) &&
                  in_unit_interval(cells.fn) && in_unit_interval(cells.tn);
    return cells;
}

FreeInterval free_interval(const FormulaEntry& entry, double x1, double x2) {
    return {entry.free_min(x1, x2) + kClamp, entry.free_max(x1, x2) - kClamp};
}

MetricSet normalized_metrics(const CellValues& cells) {
    // Raising tn to 1e-10 can leave the sum slightly off 1; dividing restores proportions.
    const double sum = ((cells.tp + cells.fp) + cells.fn) + cells.tn;
    return metrics_from_cm({cells.tp / sum, cells.fp / sum, cells.fn / sum, cells.tn / sum});
}

}  // namespace velmara

#include "formulas/derive.h"

#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>

#include "formulas/formula_table.h"
#include "formulas/range.h"
#include "metrics/metric_names.h"

namespace velmara {
namespace {

// Five-point search of the free cell for the point whose target metric is
// closest to the wanted value. Unlike the searches of range it never stops
// at an end: a best end point keeps the end quarter. Points with invalid
// cells are never best; when no point scores, the first one is taken.
double search_free_cell(const FormulaEntry& entry, EntryValues values, std::string_view target,
                        double wanted) {
    FreeInterval bracket = free_interval(entry, values.x1, values.x2);
    while (bracket.hi - bracket.lo > kSearchStopWidth) {
        const double step = (bracket.hi - bracket.lo) * 0.25;
        double points[5];
        for (int i = 0; i < 5; ++i) {
            points[i] = static_cast<double>(i) * step + bracket.lo;
        }
        double best_score = 1e300;
        int best = 0;
        for (int i = 0; i < 5; ++i) {
            const CellValues cells = evaluate_cells(entry, values.x1, values.x2, points[i]);
            if (!cells.valid) {
                continue;
            }
            const double score = std::fabs(get_metric(normalized_metrics(cells), target) - wanted);
            if (score < best_score) {
                best_score = score;
                best = i;
            }
        }
        if (best == 0) {
            bracket = {points[0], points[1]};
        } else if (best == 4) {
            bracket = {points[3], points[4]};
        } else {
            bracket = {points[best - 1], points[best + 1]};
        }
    }
    return (bracket.lo + bracket.hi) * 0.5;
}

}  // namespace

MetricSet derive(std::string_view name1, std::string_view name2, std::string_view name3,
                 double value1, double value2, double value3) {
    std::string c1 = canonical_metric_name(name1);
    std::string c2 = canonical_metric_name(name2);
    std::string c3 = canonical_metric_name(name3);
    double w1 = table_value(name1, value1);
    double w2 = table_value(name2, value2);
    double t = table_value(name3, value3);
    const double third_value = t;

    // Kappa given among the first two becomes the searched metric, so the
    // search runs over an entry without kappa.
    if (c1 == "kappa") {
        std::swap(c1, c3);
        std::swap(w1, t);
    } else if (c2 == "kappa") {
        std::swap(c2, c3);
        std::swap(w2, t);
    }

    const FeasibleRange feasible = range(name1, name2, name3, value1, value2);
    if (third_value < feasible.lowest || third_value > feasible.highest) {
        throw OutsideRange();
    }

    const FormulaEntry* entry = find_formula(c1, c2);
    if (!entry) {
        throw std::invalid_argument("derive: formula not found for pair");
    }
    const EntryValues values = values_in_entry_order(*entry, c2, w1, w2);
    const double free = search_free_cell(*entry, values, c3, t);
    return normalized_metrics(evaluate_cells(*entry, values.x1, values.x2, free));
}

}  // namespace velmara

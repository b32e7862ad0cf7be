#include "formulas/range.h"

#include <stdexcept>
#include <string>

#include "formulas/formula_table.h"
#include "metrics/metric_names.h"

namespace velmara {
namespace {

// The target metric along the free cell of one entry.
class TargetAlongFreeCell {
public:
    TargetAlongFreeCell(const FormulaEntry& entry, EntryValues values, std::string_view target)
        : entry_(entry), values_(values), target_(target) {}

    double operator()(double free) const {
        const CellValues cells = evaluate_cells(entry_, values_.x1, values_.x2, free);
        if (!cells.valid) {
            throw CellOutside();
        }
        return get_metric(normalized_metrics(cells), target_);
    }

private:
    const FormulaEntry& entry_;
    EntryValues values_;
    std::string_view target_;
};

// Five-point bracketing search for the extreme that `better` prefers: each
// pass keeps the two points next to the best one and stops when the best is
// at an end of the bracket or the bracket is no wider than 1e-6. `worst` is
// the starting best value of every pass, and the result when no pass runs.
template <class Better>
double five_point_search(const TargetAlongFreeCell& target, double a, double b, double worst,
                         Better better) {
    double best = worst;
    for (;;) {
        const double width = b - a;
        if (!(width > kSearchStopWidth)) {
            return best;
        }
        const double step = width * 0.25;
        best = worst;
        int best_index = 0;
        for (int i = 0; i < 5; ++i) {
            const double value = target(static_cast<double>(i) * step + a);
            if (better(value, best)) {
                best = value;
                best_index = i;
            }
        }
        if (best_index == 0 || best_index == 4) {
            return best;
        }
        a = a + static_cast<double>(best_index - 1) * step;
        b = a + 2 * step;
    }
}

}  // namespace

FeasibleRange range(std::string_view name1, std::string_view name2, std::string_view target,
                    double value1, double value2) {
    const std::string c1 = canonical_metric_name(name1);
    const std::string c2 = canonical_metric_name(name2);
    const std::string ct = canonical_metric_name(target);
    const FormulaEntry* entry = find_formula(c1, c2);
    if (!entry) {
        throw std::invalid_argument("range: formula not found for pair");
    }
    const EntryValues values = values_in_entry_order(*entry, c2, table_value(name1, value1),
                                                     table_value(name2, value2));
    const FreeInterval interval = free_interval(*entry, values.x1, values.x2);
    // A NaN bound passes here and then stops both searches before any pass.
    if (interval.lo >= interval.hi) {
        throw NoRoom();
    }
    const TargetAlongFreeCell along(*entry, values, ct);
    const double highest = five_point_search(along, interval.lo, interval.hi, -kTooNarrow,
                                             [](double v, double best) { return v > best; });
    const double lowest = five_point_search(along, interval.lo, interval.hi, kTooNarrow,
                                            [](double v, double best) { return v < best; });
    return {lowest, highest};
}

}  // namespace velmara

#pragma once

// The table of closed formulas that turn two known metrics and the value of
// the one cell they leave free into a proportion matrix.

#include <string>
#include <string_view>
#include <vector>

#include "metrics/metric_set.h"

namespace velmara {

// A bound of the free cell from the values of metric1 and metric2.
using BoundFormula = double (*)(double value1, double value2);
// A cell from the values of metric1, metric2 and the free cell.
using CellFormula = double (*)(double value1, double value2, double free);

// One row: an unordered pair of canonical metric names and its formulas.
struct FormulaEntry {
    std::string metric1;
    std::string metric2;
    std::string free_cell;  // "tp", "fp" or "fn"
    BoundFormula free_min;
    BoundFormula free_max;
    CellFormula tp;
    CellFormula fp;
    CellFormula fn;
};

using FormulaTable = std::vector<FormulaEntry>;

// The cells an entry yields at one free value; valid when all four lie in [0, 1].
struct CellValues {
    double tp;
    double fp;
    double fn;
    double tn;
    bool valid;
};

// The free cell's admissible interval pulled in by 1e-10 at both ends;
// lo < hi is not guaranteed.
struct FreeInterval {
    double lo;
    double hi;
};

// A caller's two values in the order of an entry's metric1 and metric2.
struct EntryValues {
    double x1;
    double x2;
};

// The five-point searches over a free cell stop once their bracket is no
// wider than this.
constexpr double kSearchStopWidth = 1e-6;

// The value under which the table knows a metric given by name: a value
// named "FDR" is a false discovery rate, and the table holds its precision.
inline double table_value(std::string_view name_as_passed, double value) {
    return name_as_passed == "FDR" ? 1 - value : value;
}

// The 20 entries, in table order.
FormulaTable make_formula_table();

// The process-wide table, built on first use and never destroyed.
const FormulaTable& formula_table();

// The single entry for the unordered pair of canonical names, or nullptr
// when there is none (or, which never happens, more than one).
const FormulaEntry* find_formula(std::string_view name1, std::string_view name2);

// value1 and value2 belong to the caller's first and second name; they are
// exchanged when the entry lists the caller's second name first.
EntryValues values_in_entry_order(const FormulaEntry& entry, std::string_view name2,
                                  double value1, double value2);

// The cells at a free value, with cells negative by less than 1e-10 clamped
// (tp and tn to 1e-10, fp and fn to 0). Never throws.
CellValues evaluate_cells(const FormulaEntry& entry, double x1, double x2, double free);

FreeInterval free_interval(const FormulaEntry& entry, double x1, double x2);

// The metric set of the cells divided by their sum; ignores the valid flag.
MetricSet normalized_metrics(const CellValues& cells);

}  // namespace velmara

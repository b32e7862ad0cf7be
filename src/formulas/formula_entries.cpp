// The 20 entries of the formula table. Every formula keeps its order of
// operations and its own guard: most divisors are guarded with 1e-12, a few
// with 0, and the ones left unguarded give an infinity or NaN that later
// shows up as invalid cells.

#include <cmath>

#include "formulas/formula_table.h"

namespace velmara {
namespace {

constexpr double kGuard = 1e-12;

// y when y < x, otherwise x (so a NaN y is never taken).
double min_of(double x, double y) { return y < x ? y : x; }

// x when x > 0, otherwise 0 (so NaN gives 0).
double max0(double x) { return x > 0 ? x : 0.0; }

// The first value, replaced by a later one only when that one is strictly smaller.
double smallest_of(double first, double second, double third, double fourth) {
    return min_of(min_of(min_of(first, second), third), fourth);
}
double smallest_of(double first, double second, double third) {
    return min_of(min_of(first, second), third);
}

// The square root of z, or 0 for a negative z; NaN stays NaN.
double sqrt_plus(double z) { return z < 0 ? 0.0 : std::sqrt(z); }

double zero(double, double) { return 0.0; }

// The free value itself, as the column of the free cell.
double free_value(double, double, double free) { return free; }

// Entry 1: b1, b2; free tp.
namespace e1 {
double free_max(double b1, double b2) { return min_of(b1, b2); }
double fp(double b1, double, double tp) { return b1 - tp; }
double fn(double, double b2, double tp) { return b2 - tp; }
}  // namespace e1

// Entry 2: b1, precision; free fn.
namespace e2 {
double free_max(double b1, double) { return 1 - b1; }
double tp(double b1, double precision, double) { return b1 * precision; }
double fp(double b1, double precision, double) { return b1 - b1 * precision; }
}  // namespace e2

// Entries 3 to 6 share fp = b1 - tp.
double b1_minus_tp(double b1, double, double tp) { return b1 - tp; }
double b1_bound(double b1, double) { return b1; }

// Entry 3: b1, recall; free tp.
namespace e3 {
double free_max(double b1, double recall) { return min_of(b1, recall); }
double fn(double, double recall, double tp) { return recall > 0 ? tp / recall - tp : 0.0; }
}  // namespace e3

// Entry 4: b1, accuracy; free tp.
namespace e4 {
double free_min(double b1, double accuracy) { return max0(b1 + accuracy - 1); }
double fn(double b1, double accuracy, double tp) { return 1 - b1 - accuracy + tp; }
}  // namespace e4

// Entry 5: b1, FOR; free tp.
namespace e5 {
double fn(double b1, double for_rate, double) { return (1 - b1) * for_rate; }
}  // namespace e5

// Entries 6 and 11: a base rate b with kappa; free tp. Entry 6 takes b1,
// entry 11 b2; the cell that is not b - tp has the same formula in both.
namespace base_rate_kappa {
double d(double b, double kappa) { return (2 - 2 * b) - (1 - 2 * b) * kappa; }
double e(double b, double kappa) { return (1 - 2 * b) * kappa + 2 * b; }
double free_min(double b, double kappa) {
    const double d_value = d(b, kappa);
    return std::fabs(d_value) > kGuard ? max0(b * kappa / d_value) : 0.0;
}
double free_max(double b, double kappa) {
    const double d_value = d(b, kappa);
    return std::fabs(d_value) > kGuard ? min_of(((1 - b) * kappa + 2 * b) / d_value, b) : b;
}
double other_cell(double b, double kappa, double tp) {
    const double e_value = e(b, kappa);
    return std::fabs(e_value) > kGuard ? (2 * tp - b * kappa) / e_value - tp : 0.0;
}
}  // namespace base_rate_kappa

// Entries 7 to 11 share fn = b2 - tp.
double b2_minus_tp(double b2, double, double tp) { return b2 - tp; }
double b2_bound(double b2, double) { return b2; }

// Entry 7: b2, precision; free tp.
namespace e7 {
double free_max(double b2, double precision) { return min_of(b2, precision); }
double fp(double, double precision, double tp) {
    return precision > 0 ? tp / precision - tp : 0.0;
}
}  // namespace e7

// Entry 8: b2, recall; free fp.
namespace e8 {
double free_max(double b2, double) { return 1 - b2; }
double tp(double b2, double recall, double) { return b2 * recall; }
double fn(double b2, double recall, double) { return b2 - b2 * recall; }
}  // namespace e8

// Entry 9: b2, accuracy; free tp.
namespace e9 {
double free_min(double b2, double accuracy) { return max0(b2 + accuracy - 1); }
double free_max(double b2, double accuracy) { return min_of(b2, accuracy); }
double fp(double b2, double accuracy, double tp) { return 1 - accuracy - b2 + tp; }
}  // namespace e9

// Entry 10: b2, FOR; free tp.
namespace e10 {
double free_min(double b2, double for_rate) {
    return 1 - for_rate > kGuard ? (b2 - for_rate) / (1 - for_rate) : 0.0;
}
double fp(double b2, double for_rate, double tp) {
    return std::fabs(for_rate) > kGuard ? 1 - (b2 - tp) / for_rate - tp : 0.0;
}
}  // namespace e10

// Entries 12 to 15 share fp = tp / precision - tp, guarded with 1e-12.
double fp_from_precision(double precision, double, double tp) {
    return precision > kGuard ? tp / precision - tp : 0.0;
}

// Entry 12: precision, recall; free tp.
namespace e12 {
double free_max(double precision, double recall) {
    const double divisor = precision + recall - precision * recall;
    const double h = divisor > kGuard ? precision * recall / divisor : 1.0;
    return smallest_of(1.0, precision, recall, h);
}
double fn(double, double recall, double tp) { return recall > kGuard ? tp / recall - tp : 0.0; }
}  // namespace e12

// Entry 13: precision, accuracy; free tp.
namespace e13 {
double free_max(double precision, double accuracy) {
    const double h = 1 - precision > kGuard ? (1 - accuracy) * precision / (1 - precision) : 1.0;
    return smallest_of(1.0, accuracy, h);
}
double fn(double precision, double accuracy, double tp) {
    return 1 - tp / precision - accuracy + tp;
}
}  // namespace e13

// Entry 14: precision, FOR; free tp.
namespace e14 {
double free_max(double precision, double) { return precision; }
double fn(double precision, double for_rate, double tp) {
    return precision > kGuard ? for_rate * (1 - tp / precision) : 0.0;
}
}  // namespace e14

// Entry 15: precision, kappa; free tp.
namespace e15 {
double free_max(double precision, double kappa) {
    return 2 * (1 - kappa) > kGuard
               ? min_of((2 * precision - (1 + precision) * kappa) / (2 * (1 - kappa)), precision)
               : precision;
}
double fn(double precision, double kappa, double tp) {
    const double g = 2 * tp * (1 - kappa) + kappa * precision;
    return std::fabs(g) > kGuard ? tp * ((2 * precision - kappa) / g - 1) : 0.0;
}
}  // namespace e15

// (1 - recall) / recall, the ratio fn / tp of entries 16 to 18.
double misses_per_hit(double recall) { return recall > kGuard ? (1 - recall) / recall : 0.0; }

// Entry 16: recall, accuracy; free tp.
namespace e16 {
double free_max(double recall, double accuracy) {
    const double h = 1 - recall > kGuard ? (1 - accuracy) * recall / (1 - recall) : 1.0;
    return smallest_of(1.0, accuracy, h);
}
double fp(double recall, double accuracy, double tp) {
    return 1 - misses_per_hit(recall) * tp - accuracy;
}
double fn(double recall, double, double tp) { return misses_per_hit(recall) * tp; }
}  // namespace e16

// Entry 17: recall, FOR; free tp.
namespace e17 {
double d(double recall, double for_rate) { return 1 - recall + for_rate * recall; }
double free_max(double recall, double for_rate) {
    const double d_value = d(recall, for_rate);
    return d_value > kGuard ? min_of(for_rate * recall / d_value, recall) : recall;
}
double fp(double recall, double for_rate, double tp) {
    const double q = recall > kGuard && for_rate > kGuard
                         ? d(recall, for_rate) / (for_rate * recall)
                         : 1.0;
    return 1 - q * tp;
}
double fn(double recall, double, double tp) { return misses_per_hit(recall) * tp; }
}  // namespace e17

// Entry 18: recall, kappa; free tp.
namespace e18 {
double free_max(double recall, double kappa) {
    return recall - (1 - recall) / (2 * (1 - kappa)) * kappa;
}
double fp(double recall, double kappa, double tp) {
    const double g = 2 * tp * (1 - kappa) + kappa * recall;
    return std::fabs(g) > kGuard
               ? tp * (2 * (recall - tp) * (1 - kappa) - kappa * (1 - recall)) / g
               : 0.0;
}
double fn(double recall, double, double tp) { return misses_per_hit(recall) * tp; }
}  // namespace e18

// Entry 19: accuracy, FOR; free tp.
namespace e19 {
double free_min(double accuracy, double for_rate) {
    return max0((accuracy + for_rate - 1) / for_rate);
}
double free_max(double accuracy, double) { return accuracy; }
double fn(double accuracy, double for_rate, double tp) {
    return 1 - for_rate > kGuard ? (accuracy - tp) * for_rate / (1 - for_rate) : 0.0;
}
double fp(double accuracy, double for_rate, double tp) {
    return 1 - for_rate > kGuard ? (1 - accuracy) - (accuracy - tp) * for_rate / (1 - for_rate)
                                 : 0.0;
}
}  // namespace e19

// Entry 20: FOR, kappa; free tp. fp is the smaller root of
// (w / 2) fp^2 - u fp + v = 0, the fp at which tp, fp and FOR (1 - tp - fp)
// have the given kappa and FOR.
namespace e20 {
double free_min(double for_rate, double kappa) {
    const double divisor = 2 * (1 - kappa) * (1 - for_rate);
    return divisor > kGuard ? kappa * for_rate / divisor : 0.0;
}
double free_max(double, double) { return 1.0; }
double fp(double for_rate, double kappa, double tp) {
    const double w = (4 * (1 - kappa)) * for_rate;
    if (std::fabs(w) < kGuard) {
        return 0.0;
    }
    const double t2 = (1 - kappa) + (1 - kappa);
    const double u = (tp * (1 - for_rate) + (1 - tp) * for_rate) * t2 + (1 - for_rate) * kappa;
    const double v = (1 - (tp * (1 - for_rate) + for_rate)) * (tp * t2) -
                     kappa * ((1 - tp) * for_rate);
    const double delta = u * u - v * (((1 - kappa) * 8) * for_rate);
    return (u - sqrt_plus(delta)) / w;
}
double fn(double for_rate, double kappa, double tp) {
    return for_rate * (1 - tp - fp(for_rate, kappa, tp));
}
}  // namespace e20

FormulaEntry entry(const char* metric1, const char* metric2, const char* free_cell,
                   BoundFormula free_min, BoundFormula free_max, CellFormula tp, CellFormula fp,
                   CellFormula fn) {
    return FormulaEntry{metric1, metric2, free_cell, free_min, free_max, tp, fp, fn};
}

}  // namespace

FormulaTable make_formula_table() {
    FormulaTable table;
    table.reserve(20);
    table.push_back(entry("b1", "b2", "tp", zero, e1::free_max, free_value, e1::fp, e1::fn));
    table.push_back(
        entry("b1", "precision", "fn", zero, e2::free_max, e2::tp, e2::fp, free_value));
    table.push_back(
        entry("b1", "recall", "tp", zero, e3::free_max, free_value, b1_minus_tp, e3::fn));
    table.push_back(
        entry("b1", "accuracy", "tp", e4::free_min, b1_bound, free_value, b1_minus_tp, e4::fn));
    table.push_back(entry("b1", "FOR", "tp", zero, b1_bound, free_value, b1_minus_tp, e5::fn));
    table.push_back(entry("b1", "kappa", "tp", base_rate_kappa::free_min,
                          base_rate_kappa::free_max, free_value, b1_minus_tp,
                          base_rate_kappa::other_cell));
    table.push_back(
        entry("b2", "precision", "tp", zero, e7::free_max, free_value, e7::fp, b2_minus_tp));
    table.push_back(entry("b2", "recall", "fp", zero, e8::free_max, e8::tp, free_value, e8::fn));
    table.push_back(entry("b2", "accuracy", "tp", e9::free_min, e9::free_max, free_value, e9::fp,
                          b2_minus_tp));
    table.push_back(
        entry("b2", "FOR", "tp", e10::free_min, b2_bound, free_value, e10::fp, b2_minus_tp));
    table.push_back(entry("b2", "kappa", "tp", base_rate_kappa::free_min,
                          base_rate_kappa::free_max, free_value,
                          base_rate_kappa::other_cell, b2_minus_tp));
    table.push_back(entry("precision", "recall", "tp", zero, e12::free_max, free_value,
                          fp_from_precision, e12::fn));
    table.push_back(entry("precision", "accuracy", "tp", zero, e13::free_max, free_value,
                          fp_from_precision, e13::fn));
    table.push_back(entry("precision", "FOR", "tp", zero, e14::free_max, free_value,
                          fp_from_precision, e14::fn));
    table.push_back(entry("precision", "kappa", "tp", zero, e15::free_max, free_value,
                          fp_from_precision, e15::fn));
    table.push_back(
        entry("recall", "accuracy", "tp", zero, e16::free_max, free_value, e16::fp, e16::fn));
    table.push_back(
        entry("recall", "FOR", "tp", zero, e17::free_max, free_value, e17::fp, e17::fn));
    table.push_back(
        entry("recall", "kappa", "tp", zero, e18::free_max, free_value, e18::fp, e18::fn));
    table.push_back(entry("accuracy", "FOR", "tp", e19::free_min, e19::free_max, free_value,
                          e19::fp, e19::fn));
    table.push_back(
        entry("FOR", "kappa", "tp", e20::free_min, e20::free_max, free_value, e20::fp, e20::fn));
    return table;
}

}  // namespace velmara

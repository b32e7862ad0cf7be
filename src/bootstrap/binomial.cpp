/*
 * Draws binomial counts from a 64-bit engine and builds multinomial tables out of them, one cell
 * at a time. A binomial draw first settles the certain outcomes, then reflects p to at most 1/2,
 * and goes to a sequential search when the mean is below 10 or to a rejection sampler otherwise.
 * Both samplers may use a varying number of engine outputs, so the order of calls on a shared
 * engine is part of the result.
 */
#include "bootstrap/binomial.h"

#include <cmath>

namespace velmara {

namespace {

// Inversion: the smallest x whose cumulative probability reaches a uniform
// draw, with each term from the last by the ratio (n - x + 1) / x * p / q.
// Should rounding leave the draw above every term until they underflow, a
// fresh draw starts again.
std::int64_t binomial_inversion(Engine64& engine, std::int64_t n, double p) {
    const double q = 1 - p;
    const double s = p / q;
    const double a = (static_cast<double>(n) + 1) * s;
    // The caller keeps p at most 1/2 and n p below 10, which holds this starting probability above
    // 4^-10, far from underflow.
    const double first = std::pow(q, static_cast<double>(n));
    for (;;) {
        double u = open_unit(engine);
        double term = first;
        for (std::int64_t x = 0;; ++x) {
            if (u <= term || x == n) {
                return x;
            }
            u -= term;
            // For n = 4 and p = 1/2, s is 1 and a is 5, so the terms go from 1/16 to 4/16 (factor
            // 5 - 1) and then to 6/16 (factor 5/2 - 1).
            term *= a / static_cast<double>(x + 1) - s;
            if (!(term > 0)) {
                break;
            }
        }
    }
}

// log(k!) - ((k + 1/2) log(k + 1) - (k + 1) + log(2 pi) / 2): tabulated below
// 10, else the first three terms of Stirling's series.
double stirling_tail(double k) {
    static constexpr double table[10] = {
        0.0810614667953272,  0.0413406959554092,  0.0276779256849983, 0.02079067210376509,
        0.0166446911898211,  0.0138761288230707,  0.0118967099458917, 0.0104112652619720,
        0.00925546218271273, 0.00833056343336287};
    if (k <= 9) {
        return table[static_cast<int>(k)];
    }
    const double k1 = k + 1;
    const double inverse_square = 1 / (k1 * k1);
    return (1.0 / 12 - (1.0 / 360 - 1.0 / 1260 * inverse_square) * inverse_square) / k1;
}

// Transformed rejection with squeeze, for n p >= 10 and p <= 1/2.
std::int64_t binomial_btrs(Engine64& engine, std::int64_t n, double p) {
    const double nd = static_cast<double>(n);
    const double spread = std::sqrt(nd * p * (1 - p));
    const double b = 1.15 + 2.53 * spread;
    const double a = -0.0873 + 0.0248 * b + 0.01 * p;
    const double c = nd * p + 0.5;
    const double v_r = 0.92 - 4.2 / b;
    const double r = p / (1 - p);
    const double alpha = (2.83 + 5.1 / b) * spread;
    const double m = std::floor((nd + 1) * p);
    // The part of the acceptance bound that depends on the mode m alone, computed once for all
    // attempts.
    const double mode_part = (m + 0.5) * std::log((m + 1) / (r * (nd - m + 1))) +
                             stirling_tail(m) + stirling_tail(nd - m);
    for (;;) {
        const double u = open_unit(engine) - 0.5;
        double v = open_unit(engine);
        const double us = 0.5 - std::fabs(u);
        const double k = std::floor((2 * a / us + b) * u + c);
        // Candidates outside 0 to n must go before the logarithms below, which need n - k + 1 and
        // k + 1 to be positive.
        if (!(k >= 0 && k <= nd)) {
            continue;
        }
        // The squeeze accepts most central candidates without computing a logarithm.
        if (us >= 0.07 && v <= v_r) {
            return static_cast<std::int64_t>(k);
        }
        v = std::log(v * alpha / (a / (us * us) + b));
        // The log of the probability of k relative to that of the mode, with the factorials
        // replaced by their Stirling form and tails.
        const double bound = mode_part + (nd + 1) * std::log((nd - m + 1) / (nd - k + 1)) +
                             (k + 0.5) * std::log(r * (nd - k + 1) / (k + 1)) -
                             stirling_tail(k) - stirling_tail(nd - k);
        if (v <= bound) {
            return static_cast<std::int64_t>(k);
        }
    }
}

}  // namespace

std::int64_t draw_binomial(Engine64& engine, std::int64_t n, double p) {
    // A NaN p also fails the comparison and gives 0. The certain outcomes here and below use no
    // engine output.
    if (n <= 0 || !(p > 0)) {
        return 0;
    }
    if (!(p < 1)) {
        return n;
    }
    const bool reflect = p > 0.5;
    const double m = reflect ? 1 - p : p;
    // For n = 100 and p = 0.95, m is about 0.05 and the mean 5, so inversion runs; a draw of 3 is
    // returned as 97.
    const std::int64_t k = static_cast<double>(n) * m < 10 ? binomial_inversion(engine, n, m)
                                                           : binomial_btrs(engine, n, m);
    return reflect ? n - k : k;
}

void draw_multinomial(Engine64& engine, std::span<const std::int64_t> weights,
                      std::int64_t total, std::span<std::int64_t> out) {
    std::int64_t items_left = total;
    std::int64_t weight_left = total;
    // The weights must not be empty, or this subtraction wraps around.
    const std::size_t last = weights.size() - 1;
    for (std::size_t i = 0; i < last; ++i) {
        const std::int64_t weight = weights[i];
        std::int64_t drawn = 0;
        // When this cell holds all the weight left, it takes the remaining items without a draw.
        // With weights 40, 10, 5, 45, the first cell draws from Binomial(100, 40/100); if it gets
        // 38, the second draws from Binomial(62, 10/60).
        if (weight == weight_left) {
            drawn = items_left;
        } else if (weight > 0 && items_left > 0) {
            drawn = draw_binomial(engine, items_left,
                                  static_cast<double>(weight) / static_cast<double>(weight_left));
        }
        out[i] = drawn;
        items_left -= drawn;
        weight_left -= weight;
    }
    out[last] = items_left;
}

}  // namespace velmara

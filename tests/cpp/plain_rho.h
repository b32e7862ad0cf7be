/*
 * Draws samples without replacement, a simulated confusion table, and pairs of kappa and
 * precision, taking its randomness from the engine passed by reference. standard_test_set builds
 * its one or two stages on sample_indices, and draw_kp_pair picks grid positions through
 * grid_index, which itself uses sample_indices for the standard method. The number and order of
 * engine draws are part of the result, so a skipped or reordered draw changes everything after it,
 * even where the distribution stays the same.
 */
#pragma once

// Plain forms of the rho draws, written straight from their definitions:
// a pool of every candidate, a mark per item, a list of every precision
// above the floor. The routines in src/rho must equal them draw for draw.

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "metrics/metric_set.h"
#include "rho/pairs.h"
#include "rho/random.h"

namespace velmara::plain {

// The pool's last live item fills the slot of the one just picked, so later positions count only
// unpicked items. With n = 5 and draws 1 and 1, the first gives item 1 and moves 4 into slot 1;
// the second gives 4.
inline std::vector<std::uint64_t> sample_indices(std::uint64_t n, std::uint64_t k,
                                                 Engine64& engine) {
    if (n < k) {
        throw std::invalid_argument(
            "cannot take a sample larger than the population when 'replace = FALSE'");
    }
    if (k == 0) return {};
    // In an untouched pool each position holds its own number, so the single draw is already the
    // item.
    if (k == 1) return {draw_index(engine, n)};
    std::vector<std::uint64_t> pool(n);
    for (std::uint64_t i = 0; i < n; ++i) pool[i] = i;
    std::vector<std::uint64_t> result(k);
    std::uint64_t m = n;
    for (std::uint64_t j = 0; j < k; ++j) {
        const std::uint64_t i = draw_index(engine, m);
        result[j] = pool[i];
        pool[i] = pool[m - 1];
        --m;
    }
    return result;
}

// The standard test set: items numbered tp, fn, fp, tn; the first stage
// marks its items, the second samples positions in the list of unmarked
// items.
inline ConfusionMatrix standard_test_set(const ConfusionMatrix& counts, std::int32_t a,
                                         double inflation, Engine64& engine) {
    const auto tp = static_cast<std::uint64_t>(counts.tp);
    const auto fp = static_cast<std::uint64_t>(counts.fp);
    const auto fn = static_cast<std::uint64_t>(counts.fn);
    const auto tn = static_cast<std::uint64_t>(counts.tn);
    const std::uint64_t p = tp + fn;
    const std::uint64_t n = tp + fn + fp + tn;
    // With inflation 0.2 and a = 12, 2.4 rounds up to 3 positives. The bound is checked on the
    // double, before the cast to an integer.
    const double need = std::ceil(inflation * a);
    if (need > static_cast<double>(p)) {
        throw std::invalid_argument("Not enough positives in first rater to inflate to this level");
    }
    std::vector<std::uint64_t> items;
    if (need > 0) {
        const auto k = static_cast<std::uint64_t>(need);
        items = sample_indices(p, k, engine);
        std::vector<bool> marked(n, false);
        for (const std::uint64_t item : items) marked[item] = true;
        std::vector<std::uint64_t> rest;
        for (std::uint64_t item = 0; item < n; ++item) {
            if (!marked[item]) rest.push_back(item);
        }
        const std::uint64_t length = static_cast<std::uint64_t>(std::int64_t{a}) - k;
        // j is a position in rest, not an item: with items 1 and 3 marked out of 6, rest is 0, 2,
        // 4, 5 and j = 2 means item 4.
        for (const std::uint64_t j : sample_indices(n - k, length, engine)) {
            items.push_back(rest[j]);
        }
    } else {
        items = sample_indices(n, static_cast<std::uint64_t>(std::int64_t{a}), engine);
    }
    ConfusionMatrix test{0, 0, 0, 0};
    for (const std::uint64_t item : items) {
        if (item < tp) {
            test.tp += 1;
        } else if (item < tp + fn) {
            test.fn += 1;
        } else if (item < tp + fn + fp) {
            test.fp += 1;
        } else {
            test.tn += 1;
        }
    }
    return test;
}

inline std::size_t grid_index(std::size_t n, RhoMethod method, Engine64& engine) {
    if (method == RhoMethod::standard) return sample_indices(n, 1, engine)[0];
    // A unit draw of 0.7 over 4 entries gives 2.8, cut to index 2.
    return static_cast<std::size_t>(draw_unit(engine) * static_cast<double>(n));
}

inline KappaPrecisionPair draw_kp_pair(const std::vector<double>& kappas,
                                       const std::vector<double>& precisions, double baserate,
                                       RhoMethod method, Engine64& engine) {
    for (int attempt = 0; attempt < 10000; ++attempt) {
        const double kappa = kappas[grid_index(kappas.size(), method, engine)];
        const double precision = precisions[grid_index(precisions.size(), method, engine)];
        const double floor = precision_floor(kappa, baserate);
        if (precision > floor) return {kappa, precision};
        // The kappa is kept while a second precision is drawn among those strictly above its
        // floor. If there are none, the next attempt draws a new kappa too.
        std::vector<double> above;
        for (const double p : precisions) {
            if (p > floor) above.push_back(p);
        }
        if (!above.empty()) return {kappa, above[grid_index(above.size(), method, engine)]};
    }
    throw std::runtime_error("Could not generate a valid set given ranges of kappa and precision");
}

}  // namespace velmara::plain

/*
 * Computes bootstrap statistics of a confusion matrix the slow way. Each round draws item numbers,
 * sorts them into four cells by range, and derives the metrics from the counts; the rounds' values
 * then give each metric's standard deviation and interval. One engine runs through all rounds, so
 * the number and order of uniform_int calls are part of the result.
 */
#pragma once

// The bootstrap as defined, step by step: every round's item numbers are
// stored in a buffer, and without replacement the whole sequence 0 .. P - 1
// is built and shuffled. The fast forms (draws counted as they are made,
// only the kept prefix of a shuffle stored) must equal these draw for draw.
// Valid arguments only: the plain forms do not repeat the error checks.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "bootstrap/bootstrap.h"
#include "bootstrap/draws.h"
#include "metrics/metric_names.h"
#include "metrics/metric_set.h"

namespace velmara::plain {

// Shuffles a in place, one uniform_int per element for long sequences and
// one per pair of elements otherwise.
inline void shuffle(Engine32& engine, std::vector<std::uint32_t>& a) {
    const std::uint32_t n = static_cast<std::uint32_t>(a.size());
    if (n == 0) {
        return;
    }
    // Pairs are used only while n * n fits in 32 bits, which keeps the product (i + 1) * (i + 2)
    // below from wrapping: 65535 still takes pairs, 65536 goes one by one.
    if (4294967295u / n < n) {
        for (std::uint32_t i = 1; i < n; ++i) {
            std::swap(a[i], a[uniform_int(engine, 0, i)]);
        }
        return;
    }
    std::uint32_t i = 1;
    // An even n leaves an odd number of elements after a[0], so one is swapped alone: n = 6 does
    // 1, then (2, 3) and (4, 5), while n = 5 does (1, 2) and (3, 4).
    if (n % 2 == 0) {
        std::swap(a[1], a[uniform_int(engine, 0, 1)]);
        i = 2;
    }
    while (i < n) {
        // One draw holds two independent indices, the quotient in 0 .. i and the remainder in 0 ..
        // i + 1. For i = 1, x is in 0 .. 5, and x = 4 swaps a[1] with itself, then a[2] with a[1].
        const std::uint32_t x = uniform_int(engine, 0, (i + 1) * (i + 2) - 1);
        std::swap(a[i], a[x / (i + 2)]);
        std::swap(a[i + 1], a[x % (i + 2)]);
        i += 2;
    }
}

inline std::vector<std::uint32_t> iota(std::uint32_t n) {
    std::vector<std::uint32_t> a(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        a[i] = i;
    }
    return a;
}

inline BootstrapResult bootstrap_metrics(const ConfusionMatrix& cm, std::int32_t n_sample,
                                         const std::vector<std::string>& metrics,
                                         std::int32_t n_set, std::int32_t n_bootstrap,
                                         double conf_level) {
    const std::vector<std::string>& names = metrics.empty() ? bootstrap_metric_names() : metrics;
    // The point estimates come from the matrix as given, before any rescaling.
    BootstrapResult result{calculate_metrics(cm.tp, cm.fp, cm.fn, cm.tn), {}};
    double tp = cm.tp, fp = cm.fp, fn = cm.fn, tn = cm.tn;
    double total = ((tp + fp) + fn) + tn;
    if (n_set > 0) {
        const double scale = n_set / total;
        const auto round = [scale](double cell) {
            // Rounding each cell can move the total off n_set: cells 3, 3, 3, 1 with n_set 5
            // become 1, 1, 1, 0, a total of 3.
            return scale > 1.0 ? std::ceil(cell * scale) : std::floor(cell * scale);
        };
        tp = round(tp);
        fp = round(fp);
        fn = round(fn);
        tn = round(tn);
        total = ((tp + fp) + fn) + tn;
        // Without replacement a round cannot draw more items than exist; the copy from the
        // shuffled sequence would run past its end.
        if (n_sample > total) {
            n_sample = static_cast<std::int32_t>(total);
        }
    }
    const auto P = static_cast<std::int32_t>(total);
    const auto c_tp = static_cast<std::int32_t>(tp);
    const auto c_fp = static_cast<std::int32_t>(fp);
    const auto c_fn = static_cast<std::int32_t>(fn);

    Engine32 engine = make_bootstrap_engine();
    std::vector<std::vector<double>> samples(names.size());
    for (std::int32_t round = 0; round < n_bootstrap; ++round) {
        std::vector<std::uint32_t> items(static_cast<std::size_t>(n_sample));
        if (n_set == 0) {
            for (auto& item : items) {
                item = uniform_int(engine, 0, static_cast<std::uint32_t>(P - 1));
            }
        } else {
            // Rebuilt each round, so that no shuffle starts from the previous one's order.
            std::vector<std::uint32_t> all = iota(static_cast<std::uint32_t>(P));
            shuffle(engine, all);
            std::copy(all.begin(), all.begin() + n_sample, items.begin());
        }
        double counts[4] = {0, 0, 0, 0};
        for (const std::uint32_t item : items) {
            // Items are numbered tp first, then fp, fn and tn: with cells 3, 2, 1, 4, item 4 is an
            // fp and item 6 a tn. The sums are 64-bit so that they cannot overflow.
            const std::int64_t x = item;
            if (x < c_tp) {
                counts[0] += 1;
            } else if (x < std::int64_t{c_tp} + c_fp) {
                counts[1] += 1;
            } else if (x < std::int64_t{c_tp} + c_fp + c_fn) {
                counts[2] += 1;
            } else {
                counts[3] += 1;
            }
        }
        const MetricSet m = calculate_metrics(counts[0], counts[1], counts[2], counts[3]);
        for (std::size_t j = 0; j < names.size(); ++j) {
            samples[j].push_back(get_metric(m, names[j]));
        }
    }

    for (std::size_t j = 0; j < names.size(); ++j) {
        std::vector<double>& values = samples[j];
        const double B = static_cast<double>(values.size());
        double sum = 0.0;
        for (const double v : values) sum += v;
        const double mean = sum / B;
        double squares = 0.0;
        for (const double v : values) squares += (v - mean) * (v - mean);
        // Sorting waits until the sums are done, as adding in another order could change their
        // last bits.
        std::sort(values.begin(), values.end());
        const double a_half = 0.5 * (1 - conf_level);
        // The ranks round outwards: 10 rounds at level 0.5 give 2.5 and 7.5, hence indices 2 and
        // 8. At level 1 the upper rank equals B and is clamped to the last value.
        auto lo = static_cast<std::int64_t>(std::floor(a_half * B));
        auto hi = static_cast<std::int64_t>(std::ceil((1 - a_half) * B));
        if (lo < 0) lo = 0;
        if (hi > static_cast<std::int64_t>(values.size()) - 1) hi = values.size() - 1;
        // Divides by B - 1, so a finite deviation needs at least two rounds.
        result.stats.push_back({names[j], std::sqrt(squares / (B - 1)),
                                values[static_cast<std::size_t>(lo)],
                                values[static_cast<std::size_t>(hi)]});
    }
    return result;
}

}  // namespace velmara::plain

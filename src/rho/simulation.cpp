#include "rho/simulation.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>

#include "metrics/counts.h"
#include "runtime/memory_guard.h"
#include "runtime/work_monitor.h"

namespace velmara {

namespace {

// max(1, v) and min(v, w) as the count rules state them: a NaN v stays NaN
// in the first and gives w in the second.
double at_least_one(double v) { return 1 > v ? 1 : v; }
double at_most(double v, double w) { return v < w ? v : w; }

// Work charged for the cancellation check per replicate, besides its draws.
constexpr std::int64_t kWorkPerReplicate = 200;

[[noreturn]] void fail_code_set() {
    throw std::invalid_argument(
        "code_set_counts: the kappa and precision targets give no valid code set");
}

// Counts the sampled item numbers of the categories that end at the given
// ascending bounds: the items below tp_end are tp items, below fn_end fn
// items, below fp_end fp items, the rest tn items.
void tally(const std::vector<std::uint64_t>& items, std::uint64_t tp_end, std::uint64_t fn_end,
           std::uint64_t fp_end, ConfusionMatrix& test) {
    std::uint64_t tp = 0, fn = 0, fp = 0;
    for (const std::uint64_t item : items) {
        tp += item < tp_end;
        fn += item >= tp_end && item < fn_end;
        fp += item >= fn_end && item < fp_end;
    }
    test.tp += static_cast<double>(tp);
    test.fn += static_cast<double>(fn);
    test.fp += static_cast<double>(fp);
    test.tn += static_cast<double>(items.size() - tp - fn - fp);
}

}  // namespace

// Items are numbered tp, fn, fp, tn. The second stage samples positions in
// the ascending list of items not taken by the first stage; as the first
// stage takes k positives of which tp_first are tp items, that list holds
// TP - tp_first tp items, then FN - (k - tp_first) fn items, then all fp and
// tn items, so a position's category follows from the same kind of bounds
// and neither the list nor a mark per item is needed.
ConfusionMatrix standard_test_set(const ConfusionMatrix& counts, std::int32_t a, double inflation,
                                  Engine64& engine) {
    const auto tp_count = static_cast<std::uint64_t>(counts.tp);
    const auto fp_count = static_cast<std::uint64_t>(counts.fp);
    const auto fn_count = static_cast<std::uint64_t>(counts.fn);
    const auto tn_count = static_cast<std::uint64_t>(counts.tn);
    const std::uint64_t positives = tp_count + fn_count;
    const std::uint64_t n = positives + fp_count + tn_count;
    const auto length = static_cast<std::uint64_t>(std::int64_t{a});  // negative: wraps, fails below

    const double need = std::ceil(inflation * a);
    if (need > static_cast<double>(positives)) {
        throw std::invalid_argument("Not enough positives in first rater to inflate to this level");
    }
    if (length <= n) {  // a longer sample fails in sample_indices
        check_memory_need("rho", "test_set_length", a, sample_indices_bytes(n, length));
    }
    ConfusionMatrix test{0, 0, 0, 0};
    if (need > 0) {
        const auto k = static_cast<std::uint64_t>(need);
        const std::vector<std::uint64_t> first = sample_indices(positives, k, engine);
        tally(first, tp_count, positives, positives, test);
        const auto tp_left = tp_count - static_cast<std::uint64_t>(test.tp);
        const std::vector<std::uint64_t> second = sample_indices(n - k, length - k, engine);
        tally(second, tp_left, positives - k, positives - k + fp_count, test);
    } else {
        tally(sample_indices(n, length, engine), tp_count, positives, positives + fp_count, test);
    }
    return test;
}

ConfusionMatrix fast_test_set(const ConfusionMatrix& counts, std::int32_t a, double inflation,
                              Engine64& engine) {
    // A share that is not a number asks for no inflated draws; one that does
    // not fit 32 bits asks for more draws than any code set has items.
    const double share = std::ceil(a * inflation);
    const std::optional<std::int32_t> g = std::isnan(share) ? 0 : truncate_to_int32(share);
    if (!g) fail_randi_parameters();
    const std::int64_t rest = std::int64_t{a} - *g;
    if (rest > 2147483647 || rest < -2147483648LL) fail_randi_parameters();

    auto tp_count = static_cast<std::int32_t>(counts.tp);
    auto fn_count = static_cast<std::int32_t>(counts.fn);
    std::int32_t tp = 0, fp = 0, fn = 0, tn = 0;
    if (*g >= 1) {
        std::vector<std::int32_t> urn{tp_count, fn_count};
        for (const std::uint8_t label : draw_categories(urn, *g, engine)) {
            (label == 0 ? tp : fn) += 1;
        }
        tp_count -= tp;
        fn_count -= fn;
    }
    std::vector<std::int32_t> urn{tp_count, static_cast<std::int32_t>(counts.fp), fn_count,
                                  static_cast<std::int32_t>(counts.tn)};
    std::int32_t added[4] = {0, 0, 0, 0};
    for (const std::uint8_t label : draw_categories(urn, static_cast<std::int32_t>(rest), engine)) {
        ++added[label];
    }
    return {static_cast<double>(tp + added[0]), static_cast<double>(fp + added[1]),
            static_cast<double>(fn + added[2]), static_cast<double>(tn + added[3])};
}

double recall_from_kappa(double kappa, double baserate, double precision) {
    const double t = baserate + baserate;
    return (kappa * precision) / (((precision + precision - t) - kappa) + t * kappa);
}

double round_half_to_even(double value) { return std::nearbyint(value); }

double round_half_away_from_zero(double value) { return std::round(value); }

double code_set_positives(std::int32_t n, double baserate, const RhoMethodPolicy& method) {
    return at_least_one(method.nearest(baserate * static_cast<double>(n)));
}

// The counts are whole numbers of at most n < 2^31 items, so the double
// arithmetic here is exact: it gives what steps through 32-bit counts give.
ConfusionMatrix code_set_counts(std::int32_t n_items, double precision, double recall,
                                double baserate, const RhoMethodPolicy& method) {
    if (n_items < 1) fail_code_set();
    const auto n = static_cast<double>(n_items);
    const double positives = code_set_positives(n_items, baserate, method);
    if (!(positives <= n)) fail_code_set();
    const double negatives = n - positives;
    const double tp = at_least_one(method.nearest(recall * positives));
    if (!(tp <= positives)) fail_code_set();
    const double fp =
        at_most(at_least_one(method.nearest(((1 - precision) * tp) / precision)), negatives);
    return {tp, fp, positives - tp, negatives - fp};
}

double guarded_kappa(const ConfusionMatrix& c) {
    return kappa_from_counts(c.tp, c.fp, c.fn, c.tn);
}

double plain_kappa(const ConfusionMatrix& c) {
    const double n = ((c.fn + (c.tp + c.fp)) + c.tn);
    const double po = (c.tp + c.tn) / n;
    const double pe = ((c.fn + c.tp) / n) * ((c.tp + c.fp) / n) + ((c.fn + c.tn) / n) * ((c.fp + c.tn) / n);
    return (po - pe) / (1 - pe);
}

std::vector<double> simulate_kappas(const std::vector<KappaPrecisionPair>& pairs,
                                    const RhoParams& params, std::int32_t test_set_length,
                                    double baserate, const RhoMethodPolicy& method,
                                    Engine64& engine) {
    const std::size_t count =
        std::min(static_cast<std::size_t>(std::max(params.replicates, 0)), pairs.size());
    std::vector<double> kappas(count);
    for (std::size_t r = 0; r < count; ++r) {
        report_progress(static_cast<double>(r) / static_cast<double>(count));
        const auto [kappa, precision] = pairs[r];
        const double recall = recall_from_kappa(kappa, baserate, precision);
        const ConfusionMatrix counts =
            code_set_counts(params.ocs_length, precision, recall, baserate, method);
        const ConfusionMatrix test = method.draw_test_set(
            counts, test_set_length, params.test_set_baserate_inflation, engine);
        kappas[r] = method.score(test);
        charge_work(kWorkPerReplicate);
    }
    return kappas;
}

}  // namespace velmara

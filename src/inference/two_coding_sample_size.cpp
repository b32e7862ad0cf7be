#include "inference/two_coding_sample_size.h"

#include <algorithm>
#include <cmath>

#include "metrics/counts.h"
#include "metrics/metric_names.h"

namespace velmara {
namespace {

constexpr std::string_view kRoutine = "n_diff2";

}  // namespace

ConfusionMatrix scale_matrix(const ConfusionMatrix& cm, double x) {
    return {std::floor(x * cm.tp), std::floor(x * cm.fp), std::floor(x * cm.fn),
            std::floor(x * cm.tn)};
}

MetricInterval metric_interval(const ConfusionMatrix& cm, std::string_view metric, std::int32_t N,
                               double alpha, LowerTail tail) {
    const std::int32_t TP = truncate_count(cm.tp, kRoutine);
    const std::int32_t FP = truncate_count(cm.fp, kRoutine);
    const std::int32_t FN = truncate_count(cm.fn, kRoutine);
    const std::int32_t TN = truncate_count(cm.tn, kRoutine);
    const std::int64_t positives = sum64(TP, FP);
    const std::int64_t negatives = sum64(FN, TN);
    const ValueInterval P = hyper_range(TP, positives, N, alpha, tail);
    const ValueInterval F = hyper_range(FN, negatives, N, alpha, tail);
    const double baserate =
        static_cast<double>(positives) / static_cast<double>(positives + negatives);
    const double worst = get_metric(derive_from_rates(baserate, 1 - P.lower, F.upper), metric);
    const double best = get_metric(derive_from_rates(baserate, 1 - P.upper, F.lower), metric);
    if (worst > best) {
        return {best, worst};
    }
    return {worst, best};
}

bool intervals_overlap(const SeparationSetting& s, double x) {
    const MetricInterval a = metric_interval(scale_matrix(s.cm1, x), s.metric, s.N, s.alpha, s.tail);
    const MetricInterval b = metric_interval(scale_matrix(s.cm2, x), s.metric, s.N, s.alpha, s.tail);
    const double width = std::min(b.high - b.low, a.high - a.low);
    double overlap = 0.0;
    if (!(width <= 0)) {
        const double shared = std::min(a.high, b.high) - std::max(a.low, b.low);
        overlap = shared <= 0 ? 0.0 : shared / width;
    }
    return overlap >= s.d;
}

std::int32_t n_diff2(const ConfusionMatrix& cm1, const ConfusionMatrix& cm2,
                     std::string_view metric, std::int32_t N, double d, double alpha,
                     LowerTail tail) {
    const SeparationSetting setting{cm1, cm2, metric, N, d, alpha, tail};
    const std::int32_t t = truncate_count(matrix_total(cm1) + matrix_total(cm2), kRoutine);
    if (!intervals_overlap(setting, 1.0)) {
        return t;
    }
    const double u = static_cast<double>(N) / t;
    if (intervals_overlap(setting, u)) {
        return N;
    }
    // Bisection on the common scale down to one item of the total.
    double lo = 1.0;
    double hi = u;
    const double eps = 1.0 / t;
    while (hi - lo > eps) {
        const double mid = (lo + hi) * 0.5;
        if (intervals_overlap(setting, mid)) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    return truncate_count(std::ceil(((lo + hi) * t) * 0.5), kRoutine);
}

}  // namespace velmara

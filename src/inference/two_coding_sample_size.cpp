#include "inference/two_coding_sample_size.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <optional>
#include <thread>
#include <tuple>
#include <utility>

#include "inference/internal.h"
#include "metrics/counts.h"
#include "metrics/metric_names.h"
#include "runtime/thread_count.h"
#include "runtime/work_monitor.h"
#include "runtime/worker_threads.h"

namespace velmara {
namespace {

constexpr std::string_view kRoutine = "n_diff2";

// The four hyper_range calls of a scale run at once only from samples of
// this many items on: on smaller ones, handing them to other threads costs
// more than they take.
constexpr double kSampleRunAtOnce = 1 << 17;

// The most items of the four samples of the intervals of two matrices.
double largest_sample(const ConfusionMatrix& m1, const ConfusionMatrix& m2) {
    return std::max({m1.tp + m1.fp, m1.fn + m1.tn, m2.tp + m2.fp, m2.fn + m2.tn});
}

// The truncated counts of a matrix that its metric interval needs.
struct IntervalCounts {
    std::int32_t tp;
    std::int32_t fn;
    std::int64_t positives;
    std::int64_t negatives;
};

IntervalCounts interval_counts(const ConfusionMatrix& cm) {
    const std::int32_t TP = truncate_count(cm.tp, kRoutine);
    const std::int32_t FP = truncate_count(cm.fp, kRoutine);
    const std::int32_t FN = truncate_count(cm.fn, kRoutine);
    const std::int32_t TN = truncate_count(cm.tn, kRoutine);
    return {TP, FN, sum64(TP, FP), sum64(FN, TN)};
}

// The metric interval from the intervals P of precision and F of FOR.
MetricInterval interval_from(const IntervalCounts& c, std::string_view metric,
                             const ValueInterval& P, const ValueInterval& F) {
    const double baserate =
        static_cast<double>(c.positives) / static_cast<double>(c.positives + c.negatives);
    const double worst = get_metric(derive_from_rates(baserate, 1 - P.lower, F.upper), metric);
    const double best = get_metric(derive_from_rates(baserate, 1 - P.upper, F.lower), metric);
    if (worst > best) {
        return {best, worst};
    }
    return {worst, best};
}

// One of the hyper_range calls of the two intervals at one scale.
struct RangeCall {
    std::int64_t n_pos;
    std::int64_t n;
    ValueInterval result{};
    std::exception_ptr error;
};

// The monitor of a call run on a worker thread: it hands the work charged
// there to the calling thread, which alone may ask the call's own monitor,
// and stops the call once a call before it has failed or the whole has been
// interrupted.
class RelayMonitor final : public WorkMonitor {
public:
    RelayMonitor(std::atomic<std::int64_t>& relayed, const std::atomic<int>& first_failed,
                 int call)
        : relayed_(relayed), first_failed_(first_failed), call_(call) {}

    bool should_stop(double) override {
        relayed_ += kWorkBetweenPolls;
        return first_failed_ < call_;
    }

private:
    std::atomic<std::int64_t>& relayed_;
    const std::atomic<int>& first_failed_;
    int call_;
};

// Runs the calls at once on the shared threads, each with its share of the
// threads for its own sums. Returns normally once every call has ended; a
// failed call has its error, and once call k has failed the calls after it
// may be left unfinished. An interrupt of this thread's call propagates.
void run_at_once(SharedWorkers& lent, RangeCall* calls, int count, std::int32_t N, double alpha,
                 LowerTail tail) {
    lent.split(count);
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<std::int64_t> relayed{0};
    // The first call that failed (count: none); -1 once this thread's call
    // was interrupted.
    std::atomic<int> first_failed{count};
    std::exception_ptr interrupted;
    const auto failed = [&](int from) {
        int first = first_failed;
        while (from < first && !first_failed.compare_exchange_weak(first, from)) {
        }
    };
    const WorkerThreads::Task task = [&](std::int64_t part) {
        const int k = static_cast<int>(part);
        RangeCall& call = calls[k];
        if (first_failed < k) {
            return;  // not needed any more
        }
        const bool on_caller = std::this_thread::get_id() == caller;
        try {
            const PartGroupScope group(lent.part_group(k));
            if (on_caller) {
                call.result = hyper_range(call.n_pos, call.n, N, alpha, tail);
            } else {
                RelayMonitor monitor(relayed, first_failed, k);
                const MonitorScope scope(monitor);
                call.result = hyper_range(call.n_pos, call.n, N, alpha, tail);
                relayed += work_since_poll();
            }
        } catch (const Interrupted&) {
            call.error = std::current_exception();
            if (on_caller) {
                interrupted = call.error;
                failed(-1);
            } else {
                failed(k);
            }
        } catch (...) {
            call.error = std::current_exception();
            failed(k);
        }
    };
    // Once this thread's call was interrupted, its monitor is not asked again.
    const auto charge_relayed = [&] {
        if (first_failed < 0) {
            return;
        }
        try {
            charge_work(relayed.exchange(0));
        } catch (...) {
            failed(-1);
            throw;
        }
    };
    lent.get()->start(count, task);
    lent.get()->finish(charge_relayed);
    if (interrupted) {
        std::rethrow_exception(interrupted);
    }
    charge_relayed();
}

void rethrow_if_failed(const RangeCall& call) {
    if (call.error) {
        std::rethrow_exception(call.error);
    }
}

// The two metric intervals at one scale, their four hyper_range calls run at
// once: the same intervals, and the same first failure, as metric_interval
// gives one after the other.
std::pair<MetricInterval, MetricInterval> intervals_at_once(SharedWorkers& lent,
                                                             const SeparationSetting& s,
                                                             const ConfusionMatrix& m1,
                                                             const ConfusionMatrix& m2) {
    const IntervalCounts c1 = interval_counts(m1);
    IntervalCounts c2{};
    std::exception_ptr c2_error;
    try {
        c2 = interval_counts(m2);
    } catch (...) {
        c2_error = std::current_exception();
    }
    RangeCall calls[] = {{c1.tp, c1.positives, {}, nullptr},
                         {c1.fn, c1.negatives, {}, nullptr},
                         {c2.tp, c2.positives, {}, nullptr},
                         {c2.fn, c2.negatives, {}, nullptr}};
    run_at_once(lent, calls, c2_error ? 2 : 4, s.N, s.alpha, s.tail);
    rethrow_if_failed(calls[0]);
    rethrow_if_failed(calls[1]);
    const MetricInterval a = interval_from(c1, s.metric, calls[0].result, calls[1].result);
    if (c2_error) {
        std::rethrow_exception(c2_error);
    }
    rethrow_if_failed(calls[2]);
    rethrow_if_failed(calls[3]);
    return {a, interval_from(c2, s.metric, calls[2].result, calls[3].result)};
}

}  // namespace

ConfusionMatrix scale_matrix(const ConfusionMatrix& cm, double x) {
    return {std::floor(x * cm.tp), std::floor(x * cm.fp), std::floor(x * cm.fn),
            std::floor(x * cm.tn)};
}

MetricInterval metric_interval(const ConfusionMatrix& cm, std::string_view metric, std::int32_t N,
                               double alpha, LowerTail tail) {
    const IntervalCounts c = interval_counts(cm);
    const ValueInterval P = hyper_range(c.tp, c.positives, N, alpha, tail);
    const ValueInterval F = hyper_range(c.fn, c.negatives, N, alpha, tail);
    return interval_from(c, metric, P, F);
}

bool intervals_overlap(const SeparationSetting& s, double x) {
    const ConfusionMatrix m1 = scale_matrix(s.cm1, x);
    const ConfusionMatrix m2 = scale_matrix(s.cm2, x);
    MetricInterval a;
    MetricInterval b;
    std::optional<SharedWorkers> lent;
    if (largest_sample(m1, m2) >= kSampleRunAtOnce) {
        lent.emplace(num_threads());
    }
    if (lent && lent->get() != nullptr) {
        std::tie(a, b) = intervals_at_once(*lent, s, m1, m2);
    } else {
        a = metric_interval(m1, s.metric, s.N, s.alpha, s.tail);
        b = metric_interval(m2, s.metric, s.N, s.alpha, s.tail);
    }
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


MetricInterval metric_interval(const ConfusionMatrix& cm, std::string_view metric, std::int32_t N,
                               double alpha) {
    return metric_interval(cm, metric, N, alpha, phyper);
}

std::int32_t n_diff2(const ConfusionMatrix& cm1, const ConfusionMatrix& cm2,
                     std::string_view metric, std::int32_t N, double d, double alpha) {
    return n_diff2(cm1, cm2, metric, N, d, alpha, phyper);
}

}  // namespace velmara

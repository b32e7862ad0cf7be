#include "inference/hypergeometric.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "inference/tail_terms.h"
#include "inference/thread_count.h"
#include "inference/worker_threads.h"
#include "metrics/counts.h"
#include "metrics/work_monitor.h"

namespace velmara {
namespace {

using tail_terms::FactorialWindow;
using tail_terms::log_choose_within;
using tail_terms::log_factorial;
using tail_terms::TermExponent;
using tail_terms::TermFactorials;

constexpr double kLogZero = -1e300;

// A sum expected to add more terms than this runs on several threads.
constexpr std::int64_t kParallelTerms = 8192;
// Indexes per part of a task shared by the threads.
constexpr std::int64_t kPartIndexes = 512;
// The most terms of one task, and so the most computed ahead of the sum.
constexpr std::int64_t kChunkTerms = 256 * kPartIndexes;

// Work charged for the cancellation check: a term of a sum or a log
// factorial computed, and the set-up of a sum. A serial sum charges once
// every kTermsPerCharge + 1 terms and for the rest when it ends.
constexpr std::int64_t kWorkPerTerm = 60;
constexpr std::int64_t kWorkPerFactorial = 30;
constexpr std::int64_t kWorkPerSum = 500;
constexpr std::int64_t kTermsPerCharge = (1 << 14) - 1;

// The indexes first .. last cut into parts of kPartIndexes.
struct IndexParts {
    std::int64_t first;
    std::int64_t last;

    std::int64_t count() const { return (last - first) / kPartIndexes + 1; }
    std::int64_t begin(std::int64_t part) const { return first + part * kPartIndexes; }
    std::int64_t end(std::int64_t part) const {
        return std::min(last, begin(part) + kPartIndexes - 1);
    }

    // The task that calls fill(i) for every index of a part.
    template <class Fill>
    WorkerThreads::Task task(Fill fill) const {
        return [parts = *this, fill](std::int64_t part) {
            for (std::int64_t i = parts.begin(part); i <= parts.end(part); ++i) {
                fill(i);
            }
        };
    }
};

// exp of an exponent below this is exactly 0.0 (exp underflows to zero
// below about -745.13), with a wide margin for the rounding of the lgamma
// differences, which stays far below 1 even for populations near 2^32.
constexpr double kVanishingExponent = -800.0;

// A term below sum * 2^-64 is less than 2^-10 of half an ulp of sum.
constexpr double kNegligibleShare = 0x1p-64;

// The running sum of the terms, in ascending order of their index, and the
// rule that ends it early (see phyper).
class TailSum {
public:
    explicit TailSum(std::int64_t mode) : mode_(mode) {}

    // Adds the term of index i; false once the later terms cannot change the sum.
    bool add(std::int64_t i, double term) {
        sum_ += term;
        return !(i >= mode_ && term < sum_ * kNegligibleShare);
    }

    double probability() const { return sum_ > 1.0 ? 1.0 : sum_; }

private:
    std::int64_t mode_;
    double sum_ = 0.0;
};

// Past the mode, a term whose exponent is this far below that of a term
// already added is below 2^-66 of the sum, and the sum has stopped there.
constexpr double kStoppedDrop = 46.0;

// An index at which the sum from `first` has surely stopped, found by
// doubling steps past the mode. It sizes the work only: the sum itself
// applies its rule term by term.
std::int64_t stopping_index(const TermExponent& exponent, std::int64_t first, std::int64_t mode,
                            std::int64_t hi) {
    if (hi <= mode) {
        return hi;
    }
    const std::int64_t start = std::max(first, mode);
    const double floor = exponent(start) - kStoppedDrop;
    std::int64_t above = start;
    std::int64_t below = hi;
    for (std::int64_t step = 64;; step *= 2) {
        const std::int64_t i = std::min(hi, start + step);
        if (exponent(i) < floor) {
            below = i;
            break;
        }
        if (i == hi) {
            return hi;
        }
        above = i;
    }
    while (below - above > 1) {
        const std::int64_t mid = above + (below - above) / 2;
        if (exponent(mid) < floor) {
            below = mid;
        } else {
            above = mid;
        }
    }
    return below;
}

// The lower tails of one sample size n from populations of one size, for
// any split of the population into K marked and N_minus_K unmarked items.
// Its sums share log C(K + N_minus_K, n) and, when `reuse` is set (for a
// bisection over the split), the log factorials of their terms. The same
// function of the same argument gives the same double, so every term is the
// one phyper defines.
class SampleTails {
public:
    SampleTails(std::int64_t population, std::int32_t n, bool reuse)
        : n_(n), log_total_(log_choose(population, n)), reuse_(reuse) {}

    // phyper(q, K, N_minus_K, n) for K, N_minus_K >= 0 with K + N_minus_K the
    // population.
    double lower_tail(std::int32_t q, std::int32_t K, std::int32_t N_minus_K);

private:
    WorkerThreads* threads_for(std::int64_t terms);
    void keep_factorials(std::int64_t first, std::int64_t last, std::int32_t K,
                         std::int32_t N_minus_K);
    bool add_in_parallel(const TermExponent& exponent, std::int64_t first, std::int64_t last,
                         TailSum& sum);

    std::int64_t n_;
    double log_total_;
    bool reuse_;
    TermFactorials factorials_;
    std::vector<FactorialWindow::Missing> missing_;
    std::vector<FactorialWindow::Missing> parts_;
    std::optional<SharedWorkers> threads_;  // borrowed at the first long sum
    std::unique_ptr<double[]> terms_;       // kChunkTerms terms of a parallel sum
};

// The worker threads for a task of about `terms` terms, or none for a short
// task, a limit of one thread, or while another call has the shared threads.
WorkerThreads* SampleTails::threads_for(std::int64_t terms) {
    if (terms <= kParallelTerms) {
        return nullptr;
    }
    if (!threads_) {
        threads_.emplace(num_threads());
        if (threads_->get() != nullptr) {
            terms_ = std::make_unique_for_overwrite<double[]>(kChunkTerms);
        }
    }
    return threads_->get();
}

// Moves the windows of factorials_ to the arguments of the terms first ..
// last and computes the values they miss.
void SampleTails::keep_factorials(std::int64_t first, std::int64_t last, std::int32_t K,
                                  std::int32_t N_minus_K) {
    // The argument of each window at index i is offset + slope * i.
    struct Window {
        FactorialWindow& window;
        std::int64_t offset;
        std::int64_t slope;
    };
    const Window windows[] = {{factorials_.index, 0, 1},
                              {factorials_.rest, n_, -1},
                              {factorials_.marked_rest, K, -1},
                              {factorials_.unmarked_rest, std::int64_t{N_minus_K} - n_, 1}};
    missing_.clear();
    for (const Window& w : windows) {
        const std::int64_t at_first = w.offset + w.slope * first;
        const std::int64_t at_last = w.offset + w.slope * last;
        w.window.move(std::min(at_first, at_last), std::max(at_first, at_last), missing_);
    }
    // The missing arguments cut into parts of at most kPartIndexes.
    parts_.clear();
    std::int64_t arguments = 0;
    for (const FactorialWindow::Missing& m : missing_) {
        arguments += m.hi - m.lo + 1;
        for (std::int64_t lo = m.lo; lo <= m.hi; lo += kPartIndexes) {
            parts_.push_back({m.window, lo, std::min(m.hi, lo + kPartIndexes - 1)});
        }
    }
    const auto fill = [this](std::int64_t part) {
        const FactorialWindow::Missing& p = parts_[part];
        for (std::int64_t a = p.lo; a <= p.hi; ++a) {
            p.window->fill(a);
        }
    };
    const auto count = static_cast<std::int64_t>(parts_.size());
    if (WorkerThreads* threads = threads_for(arguments)) {
        threads->run(count, fill);
    } else {
        for (std::int64_t part = 0; part < count; ++part) {
            fill(part);
        }
    }
    charge_work(kWorkPerFactorial * arguments);
}

// Adds the terms first .. last to sum; false once the sum has stopped. The
// threads compute the terms part by part, and this one adds each part as
// soon as it and the parts before it are done.
bool SampleTails::add_in_parallel(const TermExponent& exponent, std::int64_t first,
                                  std::int64_t last, TailSum& sum) {
    WorkerThreads& threads = *threads_->get();
    // Ends the parts left before the task is gone, once the sum has stopped
    // or failed.
    struct Cancel {
        WorkerThreads& threads;
        ~Cancel() { threads.cancel(); }
    };

    for (std::int64_t begin = first; begin <= last; begin += kChunkTerms) {
        const IndexParts parts{begin, std::min(last, begin + kChunkTerms - 1)};
        double* const terms = terms_.get();
        const WorkerThreads::Task task =
            parts.task([&](std::int64_t i) { terms[i - begin] = std::exp(exponent(i)); });
        threads.start(parts.count(), task);
        const Cancel cancel{threads};
        for (std::int64_t part = 0; part < parts.count(); ++part) {
            threads.wait_for(part);
            for (std::int64_t i = parts.begin(part); i <= parts.end(part); ++i) {
                if (!sum.add(i, terms[i - begin])) {
                    return false;
                }
            }
            charge_work(kWorkPerTerm * (parts.end(part) - parts.begin(part) + 1));
        }
        threads.finish();
    }
    return true;
}

// The terms are those of the ascending definition sum, each computed by the
// same operations, but the sum skips the ones that cannot change it. The log
// probability of the hypergeometric distribution is concave in i, so it
// rises up to the mode and falls after it; the rounding of a computed
// exponent is far smaller than the margins below, so
// - up to the mode, once a term's exponent is under kVanishingExponent, it
//   and every term left of it are exactly 0.0, and adding 0.0 changes
//   nothing: a bisection finds such a term and the sum starts right after it;
// - from the mode on, once a term is below kNegligibleShare of the running
//   sum, every later term is smaller still, below half an ulp of the sum,
//   and leaves it unchanged when added.
// A long sum has its terms, up to where it surely stops, computed on several
// threads and added on this one in ascending order: the same double.
double SampleTails::lower_tail(std::int32_t q, std::int32_t K, std::int32_t N_minus_K) {
    const std::int64_t lo = std::max<std::int64_t>(0, n_ - N_minus_K);
    const std::int64_t hi = std::min<std::int64_t>(q, std::min<std::int64_t>(K, n_));
    if (hi < lo) {
        return 0.0;
    }
    const TermExponent exponent(K, N_minus_K, n_, log_total_, factorials_);
    // The largest mode; both factors are at most 2^31, so the product fits.
    const std::int64_t mode = ((n_ + 1) * (std::int64_t{K} + 1)) / (sum64(K, N_minus_K) + 2);

    std::int64_t first = lo;
    if (exponent(lo) < kVanishingExponent) {
        std::int64_t vanishing = lo;
        std::int64_t alive = std::min(mode, hi);
        if (exponent(alive) < kVanishingExponent) {
            return 0.0;
        }
        while (alive - vanishing > 1) {
            const std::int64_t mid = vanishing + (alive - vanishing) / 2;
            if (exponent(mid) < kVanishingExponent) {
                vanishing = mid;
            } else {
                alive = mid;
            }
        }
        first = alive;
    }

    // Only a long or a shared sum needs to know where it will stop.
    const std::int64_t last = reuse_ || hi - first >= kParallelTerms
                                  ? stopping_index(exponent, first, mode, hi)
                                  : hi;
    if (reuse_) {
        keep_factorials(first, last, K, N_minus_K);
    }
    WorkerThreads* threads = threads_for(last - first + 1);
    TailSum sum(mode);
    std::int64_t next = first;
    if (threads != nullptr) {
        if (!add_in_parallel(exponent, first, last, sum)) {
            return sum.probability();
        }
        next = last + 1;
    }
    std::int64_t i = next;
    for (; i <= hi; ++i) {
        if (!sum.add(i, std::exp(exponent(i)))) {
            break;
        }
        if (((i - next) & kTermsPerCharge) == kTermsPerCharge) {
            charge_work(kWorkPerTerm * (kTermsPerCharge + 1));
        }
    }
    charge_work(kWorkPerTerm * ((i - next) & kTermsPerCharge) + kWorkPerSum);
    return sum.probability();
}

}  // namespace

double log_choose(std::int64_t a, std::int64_t b) {
    if (b < 0 || b > a) {
        return kLogZero;
    }
    return log_choose_within(
        log_factorial(a), a, b, [b] { return log_factorial(b); },
        [a, b] { return log_factorial(a - b); });
}

double phyper(std::int32_t q, std::int32_t K, std::int32_t N_minus_K, std::int32_t n) {
    const std::int64_t population = sum64(K, N_minus_K);
    if (q < 0 || K < 0 || N_minus_K < 0 || population < n) {
        return 0.0;
    }
    return SampleTails(population, n, false).lower_tail(q, K, N_minus_K);
}

namespace {

// The upper search raises d, the fewest population negatives, while the
// lower tail P(X <= n_pos) stays under the half level; the lower search
// lowers f, the most negatives, while the upper tail P(X >= n_pos) does.
// Both stop at a bracket of width 2. tail(q, K, N_minus_K) is the lower tail
// of the sample.
template <class Tail>
ValueInterval search_interval(std::int32_t positives, std::int32_t sample, std::int32_t N,
                              double alpha, Tail tail) {
    std::int32_t d = sample - positives;
    std::int32_t f = N - positives;
    const double a2 = alpha * 0.5;

    if (a2 > tail(positives, N - d, d)) {
        std::int32_t g = f;
        while (g - d > 2) {
            const std::int32_t h = midpoint_up(d, g);
            if (a2 > tail(positives, N - h, h)) {
                d = h;
            } else {
                g = h;
            }
        }
    }

    if (a2 > 1 - tail(positives, positives, f)) {
        std::int32_t g = d;
        while (f - g > 2) {
            const std::int32_t h = midpoint_up(g, f);
            if (a2 > 1 - tail(positives - 1, N - h, h)) {
                f = h;
            } else {
                g = h;
            }
        }
    }

    const double population = static_cast<double>(N);
    return {1 - static_cast<double>(f) / population,
            sample > 0 ? static_cast<double>(positives) / static_cast<double>(sample) : 0.0,
            1 - static_cast<double>(d) / population};
}

}  // namespace

ValueInterval hyper_range(std::int64_t n_pos, std::int64_t n, std::int32_t N, double alpha,
                          LowerTail tail) {
    if (!(0 <= n_pos && n_pos <= n && n <= N) || alpha <= 0 || alpha >= 1) {
        throw std::domain_error("hyper_range: invalid input parameters");
    }
    // 0 <= n_pos <= n <= N: every count below lies in [0, N].
    const auto positives = static_cast<std::int32_t>(n_pos);
    const auto sample = static_cast<std::int32_t>(n);
    if (tail == phyper) {
        SampleTails tails(N, sample, true);
        return search_interval(positives, sample, N, alpha,
                               [&](std::int32_t q, std::int32_t K, std::int32_t N_minus_K) {
                                   return tails.lower_tail(q, K, N_minus_K);
                               });
    }
    return search_interval(positives, sample, N, alpha,
                           [&](std::int32_t q, std::int32_t K, std::int32_t N_minus_K) {
                               return tail(q, K, N_minus_K, sample);
                           });
}

}  // namespace velmara

#include "inference/hypergeometric.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "inference/internal.h"
#include "inference/tail_terms.h"
#include "metrics/counts.h"
#include "runtime/thread_count.h"
#include "runtime/work_monitor.h"
#include "runtime/worker_threads.h"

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

// Work charged for the cancellation check: a term of a sum, a log
// factorial computed, the set-up of a sum or of bounds, and a ratio of terms
// of bounds. A serial sum charges once
// every kTermsPerCharge + 1 terms and for the rest when it ends.
constexpr std::int64_t kWorkPerTerm = 60;
constexpr std::int64_t kWorkPerFactorial = 30;
constexpr std::int64_t kWorkPerSum = 500;
constexpr std::int64_t kWorkPerRatio = 3;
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

// Bounds on a lower tail, for deciding a comparison with a level without
// the sum: the tail the sum gives lies within [lower, upper]. Bounds from
// ratios also give the indexes down .. up whose terms they weigh.
struct TailBounds {
    double lower;
    double upper;
    std::int64_t down = 0;
    std::int64_t up = -1;
};

// A comparison of a level with a lower tail t, which a sum may settle before
// its end: the running sum only grows, and so does its rounded value and
// the rounded 1 - t falls. Its outcome turns at most once as t grows: from
// true to false (`level > t`, `level < 1 - t`) or from false to true
// (`level > 1 - t`, `level >= 1 - t`). A NaN level settles nothing in
// `level > t` and makes every outcome false.
struct Comparison {
    double level;
    TailRelation relation;

    bool outcome(double tail) const { return relation_holds(level, relation, tail); }

    // Whether the outcome can only turn from false to true as t grows.
    bool rises() const {
        return relation == TailRelation::level_above_complement ||
               relation == TailRelation::level_at_least_complement;
    }

    // Whether the comparison comes out as it does for the running sum
    // `partial` for every larger sum.
    bool settled_by(double partial) const {
        if (relation == TailRelation::level_above_tail) {
            return partial >= level;
        }
        return rises() == outcome(partial);
    }

    // The outcome for every tail within the bounds, if they share it.
    std::optional<bool> settled_by(const TailBounds& b) const {
        if (outcome(rises() ? b.lower : b.upper)) {
            return true;
        }
        if (!outcome(rises() ? b.upper : b.lower)) {
            return false;
        }
        return std::nullopt;
    }
};

constexpr Comparison kNoComparison{std::numeric_limits<double>::quiet_NaN(),
                                    TailRelation::level_above_tail};

// The running sum of the terms, in ascending order of their index, and the
// rules that end it early (see phyper), also once it settles a comparison.
class TailSum {
public:
    TailSum(std::int64_t mode, Comparison comparison) : mode_(mode), comparison_(comparison) {}

    // Adds the term of index i; false once the later terms cannot change the
    // sum, or the comparison.
    bool add(std::int64_t i, double term) {
        sum_ += term;
        return !((i >= mode_ && term < sum_ * kNegligibleShare) || comparison_.settled_by(sum_));
    }

    double probability() const { return sum_ > 1.0 ? 1.0 : sum_; }

private:
    std::int64_t mode_;
    Comparison comparison_;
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

// The unit roundoff of a double.
constexpr double kUnit = 0x1p-53;
// lgamma_r of a whole number above 1 is within a unit or two in the last
// place of its value (a test checks it against a wider type); the bounds
// allow this many.
constexpr double kLgammaUlps = 8.0;
// Bounds are worth their cost from sums of this many terms on (the log
// factorials of a sum cost more than the ratios of bounds).
constexpr std::int64_t kShortestBoundedSum = 32;
// The most ratios of terms that bounds on one tail take.
constexpr std::int64_t kMostBoundSteps = std::int64_t{1} << 22;
// The terms left out of the bounds' sum add at most this share of it.
constexpr double kLeftOutShare = 0x1p-32;
// A ratio of terms below this gives a safe bound on the terms left out.
constexpr double kBoundedRatio = 0.999;
// Terms of an exponent below kTinyExponent are below 1e-304, and any tail
// of them below kTinyTail; kTinyTail also covers the absolute rounding of
// subnormal terms.
constexpr double kTinyExponent = -700.0;
constexpr double kTinyTail = 1e-290;
// Covers the few roundings of the bounds' own arithmetic.
constexpr double kBoundSlack = 0x1p-40;

// The lower tails of one sample size n from populations of one size, for
// any split of the population into K marked and N_minus_K unmarked items.
// Its sums share log C(K + N_minus_K, n) and, when `reuse` is set (for a
// bisection over the split), the log factorials of their terms. The same
// function of the same argument gives the same double, so every term is the
// one phyper defines.
class SampleTails {
public:
    SampleTails(std::int64_t population, std::int32_t n, bool reuse)
        : n_(n),
          log_total_(log_choose(population, n)),
          reuse_(reuse) {}

    // phyper(q, K, N_minus_K, n) for K, N_minus_K >= 0 with K + N_minus_K the
    // population; or a partial sum as large as needed to settle `comparison`
    // as the tail does.
    double lower_tail(std::int32_t q, std::int32_t K, std::int32_t N_minus_K,
                      Comparison comparison = kNoComparison);

    // comparison.outcome(lower_tail(q, K, N_minus_K)): decided by bounds on
    // the tail where they suffice, by the sum itself where they do not.
    bool compare(Comparison comparison, std::int32_t q, std::int32_t K, std::int32_t N_minus_K);

    // Bounds on lower_tail(q, K, N_minus_K) from ratios of exact
    // probabilities, where they are worth their cost.
    std::optional<TailBounds> bounds(std::int32_t q, std::int32_t K, std::int32_t N_minus_K);

    // Narrower bounds on the same tail from the terms that the bounds from
    // ratios weigh, computed as the sum computes them.
    std::optional<TailBounds> term_bounds(std::int32_t q, std::int32_t K, std::int32_t N_minus_K,
                                          const TailBounds& from_ratios);

    // Bounds on the same tail from ratios of exact probabilities over the
    // terms past q, the short tail where q lies above most of the weight.
    std::optional<TailBounds> upper_tail_bounds(std::int32_t q, std::int32_t K,
                                                std::int32_t N_minus_K);

    // compare(), with the bounds from the terms past q tried first.
    bool compare_from_upper_tail(Comparison comparison, std::int32_t q, std::int32_t K,
                                 std::int32_t N_minus_K);

private:
    // The indexes lo .. hi of the terms of a lower tail, and its largest mode.
    struct Range {
        std::int64_t lo;
        std::int64_t hi;
        std::int64_t mode;
    };
    Range range(std::int32_t q, std::int32_t K, std::int32_t N_minus_K) const;
    // The sum of the terms of a tail from an anchor down to index `down` and
    // up to index `up`, found in `steps` ratios.
    struct Walk {
        double sum;
        std::int64_t down;
        std::int64_t up;
        std::int64_t steps;
    };
    template <class NextTerm>
    Walk walk(std::int32_t K, std::int32_t N_minus_K, const Range& r, std::int64_t anchor,
              double anchor_term, NextTerm next_term) const;
    double exponent_error(std::int32_t K, std::int32_t N_minus_K, std::int64_t lo,
                          std::int64_t hi) const;
    double shared_error(std::int32_t K, std::int32_t N_minus_K) const;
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

SampleTails::Range SampleTails::range(std::int32_t q, std::int32_t K,
                                      std::int32_t N_minus_K) const {
    // Both factors of the mode are at most 2^31, so the product fits.
    return {std::max<std::int64_t>(0, n_ - N_minus_K),
            std::min<std::int64_t>(q, std::min<std::int64_t>(K, n_)),
            ((n_ + 1) * (std::int64_t{K} + 1)) / (sum64(K, N_minus_K) + 2)};
}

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
double SampleTails::lower_tail(std::int32_t q, std::int32_t K, std::int32_t N_minus_K,
                               Comparison comparison) {
    const auto [lo, hi, mode] = range(q, K, N_minus_K);
    if (hi < lo) {
        return 0.0;
    }
    const TermExponent exponent(K, N_minus_K, n_, log_total_, factorials_);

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
    TailSum sum(mode, comparison);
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

// A bound on the error of the computed exponent (tail_terms.h) of every term
// i = lo .. hi against the exact log probability, apart from an error that
// all the terms share (that of the log factorials of K, N_minus_K and of
// log_total_, and the rounding of log_total_). Its four log factorials that
// vary with i err by at most kLgammaUlps units in the last place; they grow
// with their arguments, so those of the terms are at most those of the ends.
// Its six roundings err by half a unit of values at most the log factorials
// of N_minus_K and K (the first subtractions) or log_total_ + 1 (the two log
// binomials, their sum and the exponent: each log binomial is at least 0 and
// the exponent at most about 0).
double SampleTails::exponent_error(std::int32_t K, std::int32_t N_minus_K, std::int64_t lo,
                                   std::int64_t hi) const {
    const double varying = log_factorial(hi) + log_factorial(n_ - lo) + log_factorial(K - lo) +
                           log_factorial(std::int64_t{N_minus_K} - n_ + hi);
    const double rounded = log_factorial(K) + log_factorial(N_minus_K) + 4.0 * (log_total_ + 1.0);
    return (kLgammaUlps * varying * 0x1p-52 + rounded * kUnit) * (1.0 + kBoundSlack);
}

// A bound on the error that the computed exponents of every term share,
// which exponent_error leaves out: the log factorials of K and N_minus_K
// and the three of log_total_ err by at most kLgammaUlps units in the last
// place, and the two roundings of log_total_ by half a unit of values at
// most the log factorial of the population.
double SampleTails::shared_error(std::int32_t K, std::int32_t N_minus_K) const {
    const std::int64_t population = sum64(K, N_minus_K);
    const double whole = log_factorial(population);
    const double factorials = log_factorial(K) + log_factorial(N_minus_K) + whole +
                              log_factorial(n_) + log_factorial(population - n_);
    return (kLgammaUlps * factorials * 0x1p-52 + 2.0 * whole * kUnit) * (1.0 + kBoundSlack);
}

// From the anchor's term, adds the terms below it down to lo and those above
// it up to hi, each found by next_term(index, term before it, ratio of their
// exact probabilities), while the terms left out may add more than
// kLeftOutShare of the sum by the geometric bound of the last ratio (the
// ratios shrink away from the mode, as the log probability is concave), or
// until the steps reach kMostBoundSteps.
template <class NextTerm>
SampleTails::Walk SampleTails::walk(std::int32_t K, std::int32_t N_minus_K, const Range& r,
                                    std::int64_t anchor, double anchor_term,
                                    NextTerm next_term) const {
    const auto d = [](std::int64_t v) { return static_cast<double>(v); };
    const std::int64_t unmarked_left = std::int64_t{N_minus_K} - n_;  // N_minus_K - (n - i) at i = 0
    Walk w{anchor_term, anchor, anchor, 0};
    const auto add = [&](double term, double ratio) {
        w.sum += term;
        ++w.steps;
        return ratio < kBoundedRatio && term * ratio <= (1.0 - ratio) * (w.sum * kLeftOutShare);
    };
    // The four factors of each ratio are whole numbers below 2^53, so that
    // stepping them by one is exact.
    double term = anchor_term;
    // P(i - 1) / P(i) = (i * (unmarked_left + i)) / ((K - i + 1) * (n - i + 1))
    double index = d(anchor);
    double unmarked = d(unmarked_left + anchor);
    double marked = d(K - anchor + 1);
    double rest = d(n_ - anchor + 1);
    while (w.down > r.lo && w.steps < kMostBoundSteps) {
        const double ratio = (index * unmarked) / (marked * rest);
        term = next_term(--w.down, term, ratio);
        if (add(term, ratio)) {
            break;
        }
        index -= 1.0;
        unmarked -= 1.0;
        marked += 1.0;
        rest += 1.0;
    }
    term = anchor_term;
    // P(i + 1) / P(i) = ((K - i) * (n - i)) / ((i + 1) * (unmarked_left + i + 1))
    marked = d(K - anchor);
    rest = d(n_ - anchor);
    index = d(anchor + 1);
    unmarked = d(unmarked_left + anchor + 1);
    while (w.up < r.hi && w.steps < kMostBoundSteps) {
        const double ratio = (marked * rest) / (index * unmarked);
        term = next_term(++w.up, term, ratio);
        if (add(term, ratio)) {
            break;
        }
        marked -= 1.0;
        rest -= 1.0;
        index += 1.0;
        unmarked += 1.0;
    }
    return w;
}

// The tail sums t_i = exp(x_i) over i = lo .. hi, where each computed
// exponent x_i is e_i + c + v_i: the exact log probability e_i, an error c
// shared by all terms and one v_i of at most eta = exponent_error(). The
// exact probabilities follow each other by ratios of whole numbers: from an
// anchor term, the sum s of the ratios' products, in both directions, is
// the sum of exp(e_i - e_anchor) up to the rounding of the products (at
// most 5 units per ratio away from the anchor, one per addition) and the
// terms left out once their geometric bound is below kLeftOutShare of s. As
// x_i = x_anchor + (e_i - e_anchor) + (v_i - v_anchor), the computed tail is
// within exp(x_anchor +- 2 * eta) * s, up to a rounding per term (exp) and
// one per addition of the sum.
std::optional<TailBounds> SampleTails::bounds(std::int32_t q, std::int32_t K,
                                              std::int32_t N_minus_K) {
    const Range r = range(q, K, N_minus_K);
    if (r.hi - r.lo < kShortestBoundedSum) {
        return std::nullopt;
    }
    const TermExponent exponent(K, N_minus_K, n_, log_total_, factorials_);
    const std::int64_t anchor = std::clamp(r.mode, r.lo, r.hi);
    const double x = exponent(anchor);
    if (x < kTinyExponent) {
        // Only the last term below the mode can be so small; every term is at
        // most exp(x + 2 * eta), and there are fewer than 2^32.
        return anchor == r.hi ? std::optional<TailBounds>({0.0, kTinyTail}) : std::nullopt;
    }
    const Walk w = walk(K, N_minus_K, r, anchor, 1.0,
                        [](std::int64_t, double term, double ratio) { return term * ratio; });
    charge_work(kWorkPerRatio * w.steps + kWorkPerSum);
    if (w.steps >= kMostBoundSteps) {
        return std::nullopt;
    }
    const auto d = [](std::int64_t v) { return static_cast<double>(v); };
    const double eta = exponent_error(K, N_minus_K, r.lo, r.hi);
    const double rounding = 6.0 * d(w.steps) * kUnit + 2.0 * d(r.hi - r.lo + 1) * kUnit + kBoundSlack;
    const double lower = std::exp(x - 2.0 * eta) * w.sum * (1.0 - rounding) - kTinyTail;
    const double upper = std::exp(x + 2.0 * eta) * w.sum *
                             (1.0 + rounding + 2.0 * kLeftOutShare) +
                         kTinyTail;
    return TailBounds{std::clamp(lower, 0.0, 1.0), std::min(upper, 1.0), w.down, w.up};
}

// The computed tail is the ascending sum of the computed terms
// T_i = exp(x_i), i = lo .. hi (the sum skips only terms that leave it
// unchanged), so it lies within (1 +- (hi - lo) * u) * S for their exact sum
// S. The walk adds the terms of most weight, the same doubles, in its own
// order, with an error of a unit per addition. A term T_j left out beyond
// an edge term T_e is at most exp(x_j) (1 + 2u), and x_j - x_e is below
// e_j - e_e + 2 * eta, so the terms left out on each side add at most
// exp(2 * eta) times the geometric bound of the walk, kLeftOutShare of its
// sum, up to a few roundings and a subnormal T_e's absolute error.
std::optional<TailBounds> SampleTails::term_bounds(std::int32_t q, std::int32_t K,
                                                   std::int32_t N_minus_K,
                                                   const TailBounds& from_ratios) {
    if (from_ratios.up < from_ratios.down) {
        return std::nullopt;
    }
    const Range r = range(q, K, N_minus_K);
    if (reuse_) {
        keep_factorials(from_ratios.down, from_ratios.up, K, N_minus_K);
    }
    const TermExponent exponent(K, N_minus_K, n_, log_total_, factorials_);
    const std::int64_t anchor = std::clamp(r.mode, r.lo, r.hi);
    const Walk w = walk(K, N_minus_K, r, anchor, std::exp(exponent(anchor)),
                        [&](std::int64_t i, double, double) { return std::exp(exponent(i)); });
    charge_work(kWorkPerTerm * w.steps + kWorkPerSum);
    if (w.steps >= kMostBoundSteps) {
        return std::nullopt;
    }
    const auto d = [](std::int64_t v) { return static_cast<double>(v); };
    const double eta = exponent_error(K, N_minus_K, r.lo, r.hi);
    const double rounding = 2.0 * (d(w.steps) + d(r.hi - r.lo + 1)) * kUnit + kBoundSlack;
    const double left_out = 2.0 * kLeftOutShare * std::exp(2.0 * eta) * (1.0 + kBoundSlack);
    const double lower = w.sum * (1.0 - rounding) - kTinyTail;
    const double upper = w.sum * (1.0 + left_out) * (1.0 + rounding) + kTinyTail;
    return TailBounds{std::clamp(lower, 0.0, 1.0), std::min(upper, 1.0)};
}

// Each computed exponent x_i is e_i + c + v_i (see bounds), c at most
// C = shared_error() and v_i at most eta = exponent_error(), so that each
// computed term is within exp(+-(C + eta)) of its exact probability, up to
// the rounding of its exp, and the computed tail, as in term_bounds, within
// exp(+-(C + eta)) (1 +- 2 (hi - lo + 1) u) of the exact tail 1 - U. U sums
// the exact probabilities past q: from the largest of them, of a computed
// exponent x, the ratios give U within exp(x +- (C + eta)) s, s their sum
// as in bounds(); when x is below kTinyExponent, U is below kTinyTail. The
// bounds cost a few log factorials and ratios over the terms past q alone,
// and are as wide as C, about 1e-4 of the tail for populations near 2^31.
std::optional<TailBounds> SampleTails::upper_tail_bounds(std::int32_t q, std::int32_t K,
                                                         std::int32_t N_minus_K) {
    const Range r = range(q, K, N_minus_K);
    if (r.hi < r.lo) {
        return std::nullopt;
    }
    const auto d = [](std::int64_t v) { return static_cast<double>(v); };
    const std::int64_t top = std::min<std::int64_t>(K, n_);
    const double error = shared_error(K, N_minus_K) + exponent_error(K, N_minus_K, r.lo, top);
    double past_lower = 0.0;
    double past_upper = 0.0;
    if (r.hi < top) {
        const TermExponent exponent(K, N_minus_K, n_, log_total_, factorials_);
        const Range past{r.hi + 1, top, r.mode};
        const std::int64_t anchor = std::clamp(r.mode, past.lo, past.hi);
        const double x = exponent(anchor);
        if (x < kTinyExponent) {
            past_upper = kTinyTail;
        } else {
            const Walk w = walk(K, N_minus_K, past, anchor, 1.0,
                                [](std::int64_t, double term, double ratio) { return term * ratio; });
            charge_work(kWorkPerRatio * w.steps + kWorkPerSum);
            if (w.steps >= kMostBoundSteps) {
                return std::nullopt;
            }
            const double rounding = 6.0 * d(w.steps) * kUnit + kBoundSlack;
            past_lower = std::exp(x - error) * w.sum * (1.0 - rounding);
            past_upper = std::exp(x + error) * w.sum * (1.0 + rounding + 2.0 * kLeftOutShare);
        }
    }
    const double rounding = 2.0 * d(r.hi - r.lo + 1) * kUnit + kBoundSlack;
    const double lower = (1.0 - past_upper) * std::exp(-error) * (1.0 - rounding) - kTinyTail;
    const double upper = (1.0 - past_lower) * std::exp(error) * (1.0 + rounding) + kTinyTail;
    return TailBounds{std::clamp(lower, 0.0, 1.0), std::clamp(upper, 0.0, 1.0)};
}

bool SampleTails::compare_from_upper_tail(Comparison comparison, std::int32_t q, std::int32_t K,
                                          std::int32_t N_minus_K) {
    if (const std::optional<TailBounds> b = upper_tail_bounds(q, K, N_minus_K)) {
        if (const std::optional<bool> outcome = comparison.settled_by(*b)) {
            return *outcome;
        }
    }
    return compare(comparison, q, K, N_minus_K);
}

bool SampleTails::compare(Comparison comparison, std::int32_t q, std::int32_t K,
                          std::int32_t N_minus_K) {
    if (const std::optional<TailBounds> b = bounds(q, K, N_minus_K)) {
        if (const std::optional<bool> outcome = comparison.settled_by(*b)) {
            return *outcome;
        }
        if (const std::optional<TailBounds> narrow = term_bounds(q, K, N_minus_K, *b)) {
            if (const std::optional<bool> outcome = comparison.settled_by(*narrow)) {
                return *outcome;
            }
        }
    }
    return comparison.outcome(lower_tail(q, K, N_minus_K, comparison));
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

bool phyper_bounds(std::int32_t q, std::int32_t K, std::int32_t N_minus_K, std::int32_t n,
                   double& lower, double& upper, BoundsFrom from) {
    const std::int64_t population = sum64(K, N_minus_K);
    if (q < 0 || K < 0 || N_minus_K < 0 || n < 0 || population < n) {
        return false;
    }
    SampleTails tails(population, n, false);
    std::optional<TailBounds> bounds = from == BoundsFrom::upper_tail
                                           ? tails.upper_tail_bounds(q, K, N_minus_K)
                                           : tails.bounds(q, K, N_minus_K);
    if (bounds && from == BoundsFrom::terms) {
        bounds = tails.term_bounds(q, K, N_minus_K, *bounds);
    }
    if (!bounds) {
        return false;
    }
    lower = bounds->lower;
    upper = bounds->upper;
    return true;
}

struct TailComparisons::Tails {
    Tails(std::int64_t population, std::int32_t n, bool keep_factorials)
        : population(population), n(n), tails(population, n, keep_factorials) {}

    std::int64_t population;
    std::int32_t n;
    SampleTails tails;
};

TailComparisons::TailComparisons(std::int64_t population, std::int32_t n, bool keep_factorials)
    : tails_(std::make_unique<Tails>(population, n, keep_factorials)) {}

TailComparisons::~TailComparisons() = default;

bool TailComparisons::operator()(double level, TailRelation relation, std::int32_t q,
                                 std::int32_t K, std::int32_t N_minus_K) {
    const Comparison comparison{level, relation};
    if (q < 0 || K < 0 || N_minus_K < 0 || tails_->n < 0 || tails_->population < tails_->n ||
        sum64(K, N_minus_K) != tails_->population) {
        return comparison.outcome(phyper(q, K, N_minus_K, tails_->n));
    }
    return tails_->tails.compare_from_upper_tail(comparison, q, K, N_minus_K);
}

namespace {

// The upper search raises d, the fewest population negatives, while the
// lower tail P(X <= n_pos) stays under the half level; the lower search
// lowers f, the most negatives, while the upper tail P(X >= n_pos) does.
// Both stop at a bracket of width 2. under(q, K, N_minus_K) tells whether
// the half level is above the lower tail of the sample, over(q, K,
// N_minus_K) whether it is above 1 minus that tail.
template <class Under, class Over>
ValueInterval search_interval(std::int32_t positives, std::int32_t sample, std::int32_t N,
                              Under under, Over over) {
    std::int32_t d = sample - positives;
    std::int32_t f = N - positives;

    if (under(positives, N - d, d)) {
        std::int32_t g = f;
        while (g - d > 2) {
            const std::int32_t h = midpoint_up(d, g);
            if (under(positives, N - h, h)) {
                d = h;
            } else {
                g = h;
            }
        }
    }

    if (over(positives, positives, f)) {
        std::int32_t g = d;
        while (f - g > 2) {
            const std::int32_t h = midpoint_up(g, f);
            if (over(positives - 1, N - h, h)) {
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
    const double a2 = alpha * 0.5;
    if (tail == phyper) {
        SampleTails tails(N, sample, true);
        return search_interval(
            positives, sample, N,
            [&](std::int32_t q, std::int32_t K, std::int32_t N_minus_K) {
                return tails.compare({a2, TailRelation::level_above_tail}, q, K, N_minus_K);
            },
            [&](std::int32_t q, std::int32_t K, std::int32_t N_minus_K) {
                return tails.compare({a2, TailRelation::level_above_complement}, q, K, N_minus_K);
            });
    }
    return search_interval(
        positives, sample, N,
        [&](std::int32_t q, std::int32_t K, std::int32_t N_minus_K) {
            return a2 > tail(q, K, N_minus_K, sample);
        },
        [&](std::int32_t q, std::int32_t K, std::int32_t N_minus_K) {
            return a2 > 1 - tail(q, K, N_minus_K, sample);
        });
}

ValueInterval hyper_range(std::int64_t n_pos, std::int64_t n, std::int32_t N, double alpha) {
    return hyper_range(n_pos, n, N, alpha, phyper);
}

}  // namespace velmara

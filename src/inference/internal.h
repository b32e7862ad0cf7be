#pragma once

// The inference routines with the lower tail they sum as an argument, and the
// bounds that settle a comparison of a tail without its sum. The routines of
// the public headers sum with phyper; these forms let the tests and
// benchmarks run them on a reference form of the sum and check the bounds.

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "inference/hypergeometric.h"
#include "inference/metrics_range.h"
#include "inference/proportion_plan.h"
#include "inference/two_coding_sample_size.h"
#include "metrics/metric_set.h"

namespace velmara {

// Where bounds on a tail come from: ratios of exact probabilities alone, or
// also the terms of most weight, computed as phyper computes them; or
// ratios over the terms past q, whose exact sum is 1 minus the tail.
enum class BoundsFrom { ratios, terms, upper_tail };

// Bounds lower <= phyper(q, K, N_minus_K, n) <= upper found without the sum,
// as hyper_range decides its comparisons with them where they suffice; false
// (and no bounds) for short sums, where the sum itself is cheaper, and for
// the widest distributions. The bounds hold if lgamma_r errs by at most a few
// units in the last place. From ratios, their width is about 1e-4 of the
// tail for populations near 2^31, less for smaller ones; from terms, which
// cost the log factorials and the exp of each term a few spreads around the
// mode, it is about 1e-9 of the tail plus a unit roundoff per term of it.
// From the terms past q, which cost a few log factorials and the ratios of
// those terms alone, they are also found for short sums, and false only for
// an empty tail and the widest distributions; their width is about 5e-4
// near 2^31 (of the tail, which they suit where it is near 1), less for
// smaller populations.
bool phyper_bounds(std::int32_t q, std::int32_t K, std::int32_t N_minus_K, std::int32_t n,
                   double& lower, double& upper, BoundsFrom from = BoundsFrom::ratios);

// How a level compares with a lower tail t.
enum class TailRelation {
    level_above_tail,           // level > t
    level_above_complement,     // level > 1 - t
    level_at_least_complement,  // level >= 1 - t
    level_below_complement,     // level < 1 - t
};

// Whether `level` stands in `relation` to the tail `tail`.
inline bool relation_holds(double level, TailRelation relation, double tail) {
    switch (relation) {
        case TailRelation::level_above_tail:
            return level > tail;
        case TailRelation::level_above_complement:
            return level > 1 - tail;
        case TailRelation::level_at_least_complement:
            return level >= 1 - tail;
        case TailRelation::level_below_complement:
            return level < 1 - tail;
    }
    return false;
}

// The comparisons of `level` with phyper(q, K, N_minus_K, n) for one sample
// size n and population K + N_minus_K, as the sum makes them, settled by
// bounds from the terms past q where they suffice (the planners' short tail
// of errors), otherwise as hyper_range settles its comparisons. With
// `keep_factorials` (for a bisection over K) the log factorials of one sum
// are kept for the next.
class TailComparisons {
public:
    TailComparisons(std::int64_t population, std::int32_t n, bool keep_factorials);
    ~TailComparisons();
    TailComparisons(const TailComparisons&) = delete;
    TailComparisons& operator=(const TailComparisons&) = delete;

    bool operator()(double level, TailRelation relation, std::int32_t q, std::int32_t K,
                    std::int32_t N_minus_K);

private:
    struct Tails;
    std::unique_ptr<Tails> tails_;
};

// A routine with the contract of phyper.
using LowerTail = double (*)(std::int32_t q, std::int32_t K, std::int32_t N_minus_K,
                             std::int32_t n);

// The routines of the public headers, summing with `tail`. hyper_range with
// phyper takes the shortcuts of its public form (shared log factorials,
// comparisons settled by bounds); with any other tail it sums every tail in
// full.
ValueInterval hyper_range(std::int64_t n_pos, std::int64_t n, std::int32_t N, double alpha,
                          LowerTail tail);
std::vector<MetricRange> metrics_range(double tp, double fp, double fn, double tn,
                                       std::int32_t N, double baserate, double alpha,
                                       LowerTail tail);
SamplePlan ps_proportion(double x0, double x1, std::int32_t N, std::int32_t allowed_errors,
                         double alpha, LowerTail tail);
double ps_est_proportion(std::int32_t n, std::int32_t N, std::int32_t allowed_errors, double alpha,
                         LowerTail tail);
SamplePlan ps_kappa(double kappa0, double baserate, double kappa1, std::int32_t N,
                    std::int32_t allowed_errors, double alpha, LowerTail tail);
double ps_est_kappa(std::int32_t n, double baserate, std::int32_t N, std::int32_t allowed_errors,
                    double alpha, LowerTail tail);
MetricInterval metric_interval(const ConfusionMatrix& cm, std::string_view metric, std::int32_t N,
                               double alpha, LowerTail tail);
std::int32_t n_diff2(const ConfusionMatrix& cm1, const ConfusionMatrix& cm2,
                     std::string_view metric, std::int32_t N, double d, double alpha,
                     LowerTail tail);

// What every scale of one n_diff2 call shares.
struct SeparationSetting {
    ConfusionMatrix cm1;
    ConfusionMatrix cm2;
    std::string_view metric;
    std::int32_t N;
    double d;
    double alpha;
    LowerTail tail = phyper;
};

// Whether the two metric intervals at scale x overlap by at least d of the
// narrower one. A NaN width or bound (a scaled matrix with no items) counts
// as not overlapping.
bool intervals_overlap(const SeparationSetting& setting, double x);

}  // namespace velmara

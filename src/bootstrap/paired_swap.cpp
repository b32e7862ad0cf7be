/*
 * Tests whether one metric differs between two codings by reassigning labels among the items on
 * which they disagree. paired_swap_test checks its input, scores the observed table to get a
 * threshold, then either sums over the whole grid of swap counts or draws from it. Both routes
 * score through one SwappedDifference, whose joint table is overwritten at each call while the
 * totals m1 and m0 stay fixed. Arrangements where the metric is NaN for either coding are left out
 * of numerator and denominator alike.
 */
#include "bootstrap/paired_swap.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "bootstrap/binomial.h"
#include "runtime/work_monitor.h"

namespace velmara {
namespace {

// Joint cells of the items the codings label differently (a * 4 + b * 2 +
// reference, 0 positive): a positive and b negative, or the reverse, on a
// reference positive and on a reference negative.
constexpr std::size_t kOnlyAPositiveOnPositive = 2;
constexpr std::size_t kOnlyBPositiveOnPositive = 4;
constexpr std::size_t kOnlyAPositiveOnNegative = 3;
constexpr std::size_t kOnlyBPositiveOnNegative = 5;

constexpr std::int64_t kWorkPerPoint = 60;  // about the nanoseconds of two scorings
constexpr std::int32_t kDrawsPerCharge = 256;

// The difference a - b of one metric with the swap counts (x1, x0) put into
// the joint table.
class SwappedDifference {
public:
    SwappedDifference(const JointCells& joint, std::size_t index)
        : joint_(joint),
          index_(index),
          m1_(joint[kOnlyAPositiveOnPositive] + joint[kOnlyBPositiveOnPositive]),
          m0_(joint[kOnlyAPositiveOnNegative] + joint[kOnlyBPositiveOnNegative]) {}

    std::int64_t m1() const { return m1_; }
    std::int64_t m0() const { return m0_; }

    // Rewrites all four disagreement cells, so no call depends on an earlier one. Needs x1 in
    // 0..m1 and x0 in 0..m0, or a cell goes negative. With m1 = 8, x1 = 3 gives cells of 3 and 5.
    double operator()(std::int64_t x1, std::int64_t x0) {
        joint_[kOnlyAPositiveOnPositive] = x1;
        joint_[kOnlyBPositiveOnPositive] = m1_ - x1;
        joint_[kOnlyAPositiveOnNegative] = x0;
        joint_[kOnlyBPositiveOnNegative] = m0_ - x0;
        const std::array<TableCells, 2> tables = tables_of(joint_);
        return metric(tables[0]) - metric(tables[1]);
    }

private:
    double metric(const TableCells& cells) const {
        const ConfusionMatrix matrix{static_cast<double>(cells[0]), static_cast<double>(cells[1]),
                                     static_cast<double>(cells[2]), static_cast<double>(cells[3])};
        // The index is not checked here; paired_swap_test rejects 8 and above before building the
        // object.
        return reported_metrics(defined_metrics(matrix))[index_];
    }

    JointCells joint_;
    std::size_t index_;
    std::int64_t m1_;
    std::int64_t m0_;
};

// P(X = x) for X ~ Binomial(m, 1/2), x = 0..m.
std::vector<double> half_binomial(std::int64_t m) {
    std::vector<double> weights(static_cast<std::size_t>(m + 1));
    // Works in logarithms because m! overflows a double beyond m = 170. For m = 2 the weights come
    // out as 1/4, 1/2, 1/4.
    const double log_all = std::lgamma(static_cast<double>(m) + 1) - m * std::log(2.0);
    for (std::int64_t x = 0; x <= m; ++x) {
        weights[static_cast<std::size_t>(x)] =
            std::exp(log_all - std::lgamma(static_cast<double>(x) + 1) -
                     std::lgamma(static_cast<double>(m - x) + 1));
    }
    return weights;
}

double exact_pvalue(SwappedDifference& difference, double threshold) {
    const std::vector<double> w1 = half_binomial(difference.m1());
    const std::vector<double> w0 = half_binomial(difference.m0());
    double defined = 0.0;
    double as_far = 0.0;
    for (std::int64_t x1 = 0; x1 <= difference.m1(); ++x1) {
        for (std::int64_t x0 = 0; x0 <= difference.m0(); ++x0) {
            const double weight =
                w1[static_cast<std::size_t>(x1)] * w0[static_cast<std::size_t>(x0)];
            // For m well above 1000 the tail weights underflow to 0; such points add nothing, so
            // their scoring is skipped.
            if (weight == 0.0) {
                continue;
            }
            const double d = difference(x1, x0);
            if (std::isnan(d)) {
                continue;
            }
            defined += weight;
            // An observed difference of 0 gives a threshold of -1e-12, so every defined point
            // counts and the p-value is 1.
            if (std::abs(d) >= threshold) {
                as_far += weight;
            }
        }
        report_progress(static_cast<double>(x1 + 1) / static_cast<double>(difference.m1() + 1));
        charge_work(kWorkPerPoint * (difference.m0() + 1));
    }
    // Dividing by the defined weight makes the probability conditional on the metric being
    // defined. With weights 1/4, 1/2, 1/4 and only the two ends as far out, the result is 0.5, or
    // 1 if the middle is undefined.
    return std::min(1.0, as_far / defined);
}

SwapTest monte_carlo(SwappedDifference& difference, double threshold, std::int32_t n_draws,
                     std::uint64_t seed) {
    Engine64 engine(seed);
    std::int64_t defined = 0;
    std::int64_t as_far = 0;
    for (std::int32_t r = 0; r < n_draws; ++r) {
        // x1 is drawn before x0 from the same engine; changing the order changes the result for a
        // given seed.
        const std::int64_t x1 = draw_binomial(engine, difference.m1(), 0.5);
        const std::int64_t x0 = draw_binomial(engine, difference.m0(), 0.5);
        const double d = difference(x1, x0);
        if (!std::isnan(d)) {
            ++defined;
            as_far += std::abs(d) >= threshold ? 1 : 0;
        }
        if ((r + 1) % kDrawsPerCharge == 0) {
            report_progress(static_cast<double>(r + 1) / n_draws);
            charge_work(kWorkPerPoint * kDrawsPerCharge);
        }
    }
    // Adding 1 to both counts includes the observed table among the draws, so the p-value is never
    // 0: 49 of 999 gives 50 / 1000 = 0.05.
    const double pvalue = static_cast<double>(as_far + 1) / static_cast<double>(defined + 1);
    return {pvalue, false, defined};
}

}  // namespace

SwapTest paired_swap_test(std::string_view routine, const JointCells& joint, std::size_t index,
                          std::int32_t n_draws, std::uint64_t seed) {
    if (index >= 8) {
        throw std::invalid_argument(std::string(routine) + ": unknown metric");
    }
    if (n_draws < 1) {
        throw std::invalid_argument(std::string(routine) + ": n_draws must be at least 1");
    }
    // Must precede the construction below: nonnegative cells with a bounded total keep the sums m1
    // and m0 from overflowing.
    checked_total(routine, joint);
    SwappedDifference difference(joint, index);
    // Passing the table's own counts rebuilds it unchanged, which yields the observed difference.
    const double observed = difference(joint[kOnlyAPositiveOnPositive],
                                       joint[kOnlyAPositiveOnNegative]);
    if (std::isnan(observed)) {
        return {std::numeric_limits<double>::quiet_NaN(), true, 0};
    }
    // A swapped difference equal to the observed one in exact arithmetic may
    // come out a few units of rounding smaller.
    const double threshold = std::abs(observed) - 1e-12;
    // Both counts are below 2^53: the grid's size in double is exact enough
    // to compare with a limit far below that.
    const double points = (static_cast<double>(difference.m1()) + 1) *
                          (static_cast<double>(difference.m0()) + 1);
    // With m1 = m0 = 1023 the grid has exactly 2^20 points and is still summed; one more
    // disagreement moves to Monte Carlo. The limit also bounds the weight vectors' length.
    if (points <= static_cast<double>(kExactSwapPoints)) {
        return {exact_pvalue(difference, threshold), true, 0};
    }
    return monte_carlo(difference, threshold, n_draws, seed);
}

}  // namespace velmara

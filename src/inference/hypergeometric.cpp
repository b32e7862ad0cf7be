#include "inference/hypergeometric.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "metrics/counts.h"
#include "metrics/work_monitor.h"

namespace velmara {
namespace {

constexpr double kLogZero = -1e300;

double log_factorial(std::int64_t a) { return std::lgamma(static_cast<double>(a + 1)); }

// log C(a, b) for 0 <= b <= a, given log_factorial(a).
double log_choose_within(double log_factorial_a, std::int64_t a, std::int64_t b) {
    if (b == 0 || b == a) {
        return 0.0;
    }
    return (log_factorial_a - log_factorial(b)) - log_factorial(a - b);
}

// The exponent of the term i of the lower-tail sum, computed exactly as
// (log C(N_minus_K, n - i) + log C(K, i)) - log C(K + N_minus_K, n), with
// the index-free log factorials computed once.
class TermExponent {
public:
    TermExponent(std::int32_t K, std::int32_t N_minus_K, std::int32_t n)
        : K_(K),
          N_minus_K_(N_minus_K),
          n_(n),
          log_factorial_K_(log_factorial(K)),
          log_factorial_N_minus_K_(log_factorial(N_minus_K)),
          log_total_(log_choose(sum64(K, N_minus_K), n)) {}

    // For max(0, n - N_minus_K) <= i <= min(K, n).
    double operator()(std::int64_t i) const {
        return (log_choose_within(log_factorial_N_minus_K_, N_minus_K_, n_ - i) +
                log_choose_within(log_factorial_K_, K_, i)) -
               log_total_;
    }

private:
    std::int64_t K_;
    std::int64_t N_minus_K_;
    std::int64_t n_;
    double log_factorial_K_;
    double log_factorial_N_minus_K_;
    double log_total_;
};

// exp of an exponent below this is exactly 0.0 (exp underflows to zero
// below about -745.13), with a wide margin for the rounding of the lgamma
// differences, which stays far below 1 even for populations near 2^32.
constexpr double kVanishingExponent = -800.0;

// A term below sum * 2^-64 is less than 2^-10 of half an ulp of sum.
constexpr double kNegligibleShare = 0x1p-64;

// Work charged for the cancellation check: a term of the sum, once every
// kTermsPerCharge + 1 terms, and the set-up of a call.
constexpr std::int64_t kTermsPerCharge = (1 << 14) - 1;
constexpr std::int64_t kWorkPerTerm = 60;
constexpr std::int64_t kWorkPerCall = 500;

}  // namespace

double log_choose(std::int64_t a, std::int64_t b) {
    if (b < 0 || b > a) {
        return kLogZero;
    }
    return log_choose_within(log_factorial(a), a, b);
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
double phyper(std::int32_t q, std::int32_t K, std::int32_t N_minus_K, std::int32_t n) {
    const std::int64_t population = sum64(K, N_minus_K);
    if (q < 0 || K < 0 || N_minus_K < 0 || population < n) {
        return 0.0;
    }
    const std::int64_t lo = std::max<std::int64_t>(0, std::int64_t{n} - N_minus_K);
    const std::int64_t hi = std::min<std::int64_t>(q, std::min(K, n));
    if (hi < lo) {
        return 0.0;
    }
    const TermExponent exponent(K, N_minus_K, n);
    // The largest mode; both factors are at most 2^31, so the product fits.
    const std::int64_t mode = ((std::int64_t{n} + 1) * (std::int64_t{K} + 1)) / (population + 2);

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

    double sum = 0.0;
    std::int64_t i = first;
    for (; i <= hi; ++i) {
        const double term = std::exp(exponent(i));
        sum += term;
        if (i >= mode && term < sum * kNegligibleShare) {
            break;
        }
        if (((i - first) & kTermsPerCharge) == kTermsPerCharge) {
            charge_work(kWorkPerTerm * (kTermsPerCharge + 1));
        }
    }
    charge_work(kWorkPerTerm * ((i - first) & kTermsPerCharge) + kWorkPerCall);
    return sum > 1.0 ? 1.0 : sum;
}

// The upper search raises d, the fewest population negatives, while the
// lower tail P(X <= n_pos) stays under the half level; the lower search
// lowers f, the most negatives, while the upper tail P(X >= n_pos) does.
// Both stop at a bracket of width 2.
ValueInterval hyper_range(std::int64_t n_pos, std::int64_t n, std::int32_t N, double alpha,
                          LowerTail tail) {
    if (!(0 <= n_pos && n_pos <= n && n <= N) || alpha <= 0 || alpha >= 1) {
        throw std::domain_error("hyper_range: invalid input parameters");
    }
    // 0 <= n_pos <= n <= N: every count below lies in [0, N].
    const auto positives = static_cast<std::int32_t>(n_pos);
    const auto sample = static_cast<std::int32_t>(n);
    std::int32_t d = sample - positives;
    std::int32_t f = N - positives;
    const double a2 = alpha * 0.5;

    if (a2 > tail(positives, N - d, d, sample)) {
        std::int32_t g = f;
        while (g - d > 2) {
            const std::int32_t h = midpoint_up(d, g);
            if (a2 > tail(positives, N - h, h, sample)) {
                d = h;
            } else {
                g = h;
            }
        }
    }

    if (a2 > 1 - tail(positives, positives, f, sample)) {
        std::int32_t g = d;
        while (f - g > 2) {
            const std::int32_t h = midpoint_up(g, f);
            if (a2 > 1 - tail(positives - 1, N - h, h, sample)) {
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

}  // namespace velmara

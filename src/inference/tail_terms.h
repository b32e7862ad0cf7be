#pragma once

// The terms of the hypergeometric lower tail: their exponents, from log
// factorials that a bisection keeps in windows from one sum to the next.
// Internal to the hypergeometric routines.

#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace velmara::tail_terms {

// lgamma_r is lgamma without the write to the global signgam, so that
// threads may call it at once.
inline double log_factorial(std::int64_t a) {
    int sign;
    return lgamma_r(static_cast<double>(a + 1), &sign);
}

// log C(a, b) for 0 <= b <= a, given log_factorial(a) and ways to get
// log_factorial(b) and log_factorial(a - b).
template <class FactorialOfB, class FactorialOfRest>
double log_choose_within(double log_factorial_a, std::int64_t a, std::int64_t b,
                         FactorialOfB log_factorial_b, FactorialOfRest log_factorial_a_minus_b) {
    if (b == 0 || b == a) {
        return 0.0;
    }
    return (log_factorial_a - log_factorial_b()) - log_factorial_a_minus_b();
}

// The widest window of log factorials kept from one sum to the next.
constexpr std::int64_t kMostKeptIndexes = std::int64_t{1} << 20;

// log_factorial(a) for the arguments a of a window, kept from one sum to
// the next; outside the window it is computed on each call. Each argument
// has its slot a mod capacity, so that moving the window leaves the values
// it keeps in place.
class FactorialWindow {
public:
    double of(std::int64_t a) const { return holds(a) ? values_[a & mask_] : log_factorial(a); }

    // Arguments that a window holds before they have their values.
    struct Missing {
        FactorialWindow* window;
        std::int64_t lo;
        std::int64_t hi;
    };

    // Moves the window to [lo, hi], unless that is too wide to keep, and
    // appends the arguments that have no value yet to `missing`: fill() each
    // before the next of().
    void move(std::int64_t lo, std::int64_t hi, std::vector<Missing>& missing) {
        const std::int64_t width = hi - lo + 1;
        if (width > kMostKeptIndexes) {
            return;
        }
        if (width > capacity_) {
            capacity_ = static_cast<std::int64_t>(std::bit_ceil(static_cast<std::uint64_t>(width)));
            mask_ = capacity_ - 1;
            values_ = std::make_unique_for_overwrite<double[]>(static_cast<std::size_t>(capacity_));
            width_ = 0;
        }
        const std::int64_t old_hi = lo_ + width_ - 1;
        if (width_ == 0 || hi < lo_ || lo > old_hi) {
            missing.push_back({this, lo, hi});
        } else {
            if (lo < lo_) {
                missing.push_back({this, lo, lo_ - 1});
            }
            if (hi > old_hi) {
                missing.push_back({this, old_hi + 1, hi});
            }
        }
        lo_ = lo;
        width_ = width;
    }
    void fill(std::int64_t a) { values_[a & mask_] = log_factorial(a); }

private:
    bool holds(std::int64_t a) const { return a >= lo_ && a - lo_ < width_; }

    std::int64_t lo_ = 0;
    std::int64_t width_ = 0;
    std::int64_t capacity_ = 0;  // a power of two
    std::int64_t mask_ = 0;
    std::unique_ptr<double[]> values_;
};

// The four log factorials of the terms that change with the index i:
// those of i and n - i, and those of K - i and N_minus_K - (n - i). All the
// sums of one bisection over the population's composition share the sample
// size n and the population size, so that the terms of one sum need mostly
// the arguments the sum before needed.
struct TermFactorials {
    FactorialWindow index;
    FactorialWindow rest;
    FactorialWindow marked_rest;
    FactorialWindow unmarked_rest;
};

// The exponent of the term i of the lower-tail sum, computed exactly as
// (log C(N_minus_K, n - i) + log C(K, i)) - log C(K + N_minus_K, n), with
// the index-free log factorials computed once.
class TermExponent {
public:
    TermExponent(std::int32_t K, std::int32_t N_minus_K, std::int64_t n, double log_total,
                 const TermFactorials& factorials)
        : K_(K),
          N_minus_K_(N_minus_K),
          n_(n),
          log_factorial_K_(log_factorial(K)),
          log_factorial_N_minus_K_(log_factorial(N_minus_K)),
          log_total_(log_total),
          factorials_(factorials) {}

    // For max(0, n - N_minus_K) <= i <= min(K, n).
    double operator()(std::int64_t i) const {
        const std::int64_t rest = n_ - i;
        const auto of_rest = [&] { return factorials_.rest.of(rest); };
        const auto of_unmarked_rest = [&] { return factorials_.unmarked_rest.of(N_minus_K_ - rest); };
        const auto of_index = [&] { return factorials_.index.of(i); };
        const auto of_marked_rest = [&] { return factorials_.marked_rest.of(K_ - i); };
        return (log_choose_within(log_factorial_N_minus_K_, N_minus_K_, rest, of_rest,
                                  of_unmarked_rest) +
                log_choose_within(log_factorial_K_, K_, i, of_index, of_marked_rest)) -
               log_total_;
    }

private:
    std::int64_t K_;
    std::int64_t N_minus_K_;
    std::int64_t n_;
    double log_factorial_K_;
    double log_factorial_N_minus_K_;
    double log_total_;
    const TermFactorials& factorials_;
};

}  // namespace velmara::tail_terms

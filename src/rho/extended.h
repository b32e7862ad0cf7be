#pragma once

// Finite numbers of the 64-bit-significand extended format, with the
// operations the standard rho average needs, each rounded to nearest (ties to
// even) as the format rounds them. Computed with integers, so the average is
// the same on every platform, whether or not its long double is this format.
// The exponent is unbounded: sums and quotients of doubles stay far inside
// the format's range, so no result overflows or becomes subnormal.

#include <cstdint>

namespace velmara {

class Extended {
public:
    Extended() = default;  // zero
    explicit Extended(double finite);

    friend Extended operator+(const Extended& a, const Extended& b);
    Extended operator-() const;
    // The quotient by a whole number k >= 1.
    Extended operator/(std::uint64_t k) const;

    // Rounded to nearest double (ties to even), to infinity beyond the
    // largest double, and to a signed zero below the smallest.
    double to_double() const;

private:
    Extended(bool negative, std::int64_t exponent, std::uint64_t significand)
        : negative_(negative), exponent_(exponent), significand_(significand) {}

    // The value is significand_ * 2^exponent_; a nonzero significand has its
    // top bit set, and zero is held as a zero significand, never negative.
    bool negative_ = false;
    std::int64_t exponent_ = 0;
    std::uint64_t significand_ = 0;
};

}  // namespace velmara

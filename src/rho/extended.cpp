#include "rho/extended.h"

#include <bit>
#include <cmath>

namespace velmara {

namespace {

__extension__ typedef unsigned __int128 Wide;

int leading_bit(Wide x) {
    const auto high = static_cast<std::uint64_t>(x >> 64);
    return high != 0 ? 127 - std::countl_zero(high)
                     : 63 - std::countl_zero(static_cast<std::uint64_t>(x));
}

// x / 2^shift rounded to nearest, ties to even, for 0 < shift < 128; `sticky`
// says that a part below x was dropped before, so that x is never a tie.
Wide shift_rounded(Wide x, int shift, bool sticky) {
    const Wide kept = x >> shift;
    const Wide dropped = x & ((Wide{1} << shift) - 1);
    const Wide half = Wide{1} << (shift - 1);
    const bool up = dropped > half || (dropped == half && (sticky || (kept & 1) != 0));
    return kept + (up ? 1 : 0);
}

}  // namespace

Extended::Extended(double finite) {
    const auto bits = std::bit_cast<std::uint64_t>(finite);
    const auto biased_exponent = static_cast<std::int64_t>((bits >> 52) & 0x7FF);
    const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
    if (biased_exponent == 0 && fraction == 0) return;  // either zero
    // finite = whole * 2^exponent, the subnormals with the exponent of the
    // smallest normal doubles and no implicit bit.
    const std::uint64_t whole =
        biased_exponent == 0 ? fraction : fraction | (std::uint64_t{1} << 52);
    const std::int64_t exponent = (biased_exponent == 0 ? 1 : biased_exponent) - 1075;
    const int shift = std::countl_zero(whole);
    negative_ = (bits >> 63) != 0;
    exponent_ = exponent - shift;
    significand_ = whole << shift;
}

Extended Extended::operator-() const {
    return significand_ == 0 ? *this : Extended(!negative_, exponent_, significand_);
}

Extended operator+(const Extended& a, const Extended& b) {
    if (b.significand_ == 0) return a;
    if (a.significand_ == 0) return b;
    const bool a_larger = a.exponent_ != b.exponent_ ? a.exponent_ > b.exponent_
                                                     : a.significand_ >= b.significand_;
    const Extended& big = a_larger ? a : b;
    const Extended& small = a_larger ? b : a;
    // Both in units of 2^(big.exponent_ - 63), with a bit of headroom for the
    // carry; what falls off the small one is jammed into its last bit, which
    // rounds alike since it lies at least 62 bits below the result's last.
    const Wide big_units = Wide{big.significand_} << 63;
    const std::int64_t gap = big.exponent_ - small.exponent_;
    Wide small_units = 1;
    if (gap < 128) {
        const Wide full = Wide{small.significand_} << 63;
        small_units = full >> gap;
        if (gap > 0 && (full & ((Wide{1} << gap) - 1)) != 0) small_units |= 1;
    }
    const bool same_sign = big.negative_ == small.negative_;
    const Wide sum = same_sign ? big_units + small_units : big_units - small_units;
    if (sum == 0) return {};
    const int top = leading_bit(sum);
    std::int64_t exponent = big.exponent_ - 63;
    Wide significand = sum;
    if (top > 63) {
        significand = shift_rounded(sum, top - 63, false);
        exponent += top - 63;
        if (significand >> 64 != 0) {  // rounded up to 2^64
            significand >>= 1;
            ++exponent;
        }
    } else {
        significand <<= 63 - top;
        exponent -= 63 - top;
    }
    return {big.negative_, exponent, static_cast<std::uint64_t>(significand)};
}

Extended Extended::operator/(std::uint64_t k) const {
    if (significand_ == 0) return *this;
    const Wide numerator = Wide{significand_} << 64;
    const Wide quotient = numerator / k;  // at least 2^63
    const Wide remainder = numerator % k;
    const int top = leading_bit(quotient);
    std::int64_t exponent = exponent_ - 64;
    Wide significand = quotient;
    if (top > 63) {
        significand = shift_rounded(quotient, top - 63, remainder != 0);
        exponent += top - 63;
    } else if (2 * remainder > k || (2 * remainder == k && (quotient & 1) != 0)) {
        ++significand;
    }
    if (significand >> 64 != 0) {  // rounded up to 2^64
        significand >>= 1;
        ++exponent;
    }
    return {negative_, exponent, static_cast<std::uint64_t>(significand)};
}

double Extended::to_double() const {
    if (significand_ == 0) return 0.0;
    // The double's last place: 11 bits below the significand's, but not below
    // 2^-1074, where the subnormal doubles end.
    constexpr std::int64_t kLowestPlace = -1074;
    const std::int64_t shift =
        exponent_ + 11 >= kLowestPlace ? 11 : kLowestPlace - exponent_;
    const double sign = negative_ ? -1.0 : 1.0;
    if (shift > 64) return sign * 0.0;  // below half the smallest subnormal
    const Wide kept = shift_rounded(Wide{significand_}, static_cast<int>(shift), false);
    return sign * std::ldexp(static_cast<double>(kept), static_cast<int>(exponent_ + shift));
}

}  // namespace velmara

#pragma once

// Small integer mechanics shared by every subsystem that counts items.

#include <cmath>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace velmara {

// trunc(value) as a 32-bit count, or nothing when value is NaN, infinite
// or truncates to a number outside the 32-bit range.
inline std::optional<std::int32_t> truncate_to_int32(double value) {
    if (!(value > -2147483649.0 && value < 2147483648.0)) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(value);
}

// trunc(value) as a 32-bit count; a value that has none fails with
// std::invalid_argument "<routine>: count does not fit a 32-bit integer".
inline std::int32_t truncate_count(double value, std::string_view routine) {
    if (const auto count = truncate_to_int32(value)) {
        return *count;
    }
    std::string message(routine);
    message += ": count does not fit a 32-bit integer";
    throw std::invalid_argument(message);
}

// The midpoint of [lo, hi] rounded up, floor((lo + hi + 1) / 2), computed
// without overflow. It lies within [lo, hi] whenever lo <= hi.
inline std::int32_t midpoint_up(std::int32_t lo, std::int32_t hi) {
    const std::int64_t twice = std::int64_t{lo} + hi + 1;
    return static_cast<std::int32_t>(twice >> 1);  // arithmetic shift: floor
}

// a + b without overflow.
inline std::int64_t sum64(std::int32_t a, std::int32_t b) {
    return std::int64_t{a} + b;
}

}  // namespace velmara

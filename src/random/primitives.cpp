/*
 * Turns 64-bit engine words into unit reals and bounded integers, redrawing whatever falls outside
 * the range.
 */
#include "random/primitives.h"

#include <bit>
#include <stdexcept>

namespace velmara {

double draw_unit(Engine64& engine) {
    for (;;) {
        const double u = static_cast<double>(next_word(engine) >> 11) * 0x1.0p-53;
        if (u > 0) return u;
    }
}

std::uint64_t draw_index(Engine64& engine, std::uint64_t n) {
    // With n = 1 the shift below would be by 64 bits, which is undefined.
    if (n <= 1) return 0;
    const int bits = std::bit_width(n - 1);
    for (;;) {
        // For n = 5, bits is 3: v is 0 to 7, and 5 to 7 are redrawn.
        const std::uint64_t v = next_word(engine) >> (64 - bits);
        if (v < n) return v;
    }
}

void fail_randi_parameters() {
    throw std::logic_error("randi(): incorrect distribution parameters; a must be less than b");
}

std::int32_t randi(std::int32_t b, Engine64& engine) {
    if (b < 0) fail_randi_parameters();
    const double v = draw_unit(engine) * 2147483647.0;
    // Here b + 1 would overflow.
    if (b == 2147483647) return static_cast<std::int32_t>(v);
    const double scale = static_cast<double>(b + 1) / 2147483647.0;
    const auto r = static_cast<std::int32_t>(scale * v);
    // Guards against the product rounding up to b + 1.
    return r > b ? b : r;
}

}  // namespace velmara

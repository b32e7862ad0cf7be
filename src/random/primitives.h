#pragma once

// The primitives that turn engine words into reals and bounded integers; every
// draw of the core goes through them. Each states how many words it consumes,
// because seeded results are reproduced draw for draw. The three bounded
// integers differ in method because each is pinned by the results drawn with
// it: uniform_int (the bootstrap's items), draw_index (rho's samples and
// grid), randi (rho's category labels).

#include <cstdint>

#include "random/engine.h"

namespace velmara {

// A uniform integer in [a, b] by the nearly-divisionless method: the high
// word of output x times the range size r = b - a + 1, with outputs whose
// low word falls below (2^32 - r) mod r rejected. Requires b - a < 2^32 - 1.
// Consumes one output, and one more for each rejection (which only happens
// when the first low word is below r).
inline std::uint32_t uniform_int(Engine32& engine, std::uint32_t a, std::uint32_t b) {
    const std::uint32_t r = b - a + 1;
    std::uint64_t m = std::uint64_t{next_word(engine)} * r;
    auto low = static_cast<std::uint32_t>(m);
    if (low < r) {
        const std::uint32_t threshold = (0u - r) % r;  // (2^32 - r) mod r
        while (low < threshold) {
            m = std::uint64_t{next_word(engine)} * r;
            low = static_cast<std::uint32_t>(m);
        }
    }
    return a + static_cast<std::uint32_t>(m >> 32);
}

// A uniform double in (0, 1): (x / 2^11 + 0.5) / 2^53 of one output x.
inline double open_unit(Engine64& engine) {
    return (static_cast<double>(next_word(engine) >> 11) + 0.5) * 0x1p-53;
}

// A multiple of 2^-53 in [2^-53, 1 - 2^-53] from the top 53 bits of one
// output. Consumes one output per try; a try fails only when those bits are
// all zero.
double draw_unit(Engine64& engine);

// Uniform on 0 ... n - 1 by rejection of the top bit_width(n - 1) bits.
// Consumes no output for n <= 1 (returns 0), else one output per try.
std::uint64_t draw_index(Engine64& engine, std::uint64_t n);

// Uniform integer in 0 ... b from one draw_unit. Throws std::logic_error when
// b < 0.
std::int32_t randi(std::int32_t b, Engine64& engine);

// The failure of randi, also raised where a request for too many draws is
// found before any draw is made.
[[noreturn]] void fail_randi_parameters();

}  // namespace velmara

#pragma once

// Binomial and multinomial draws of our own, from the 64-bit engine,
// so that a seed gives the same draws with every standard library (whose
// distributions differ in algorithm). Every draw is exact in distribution up
// to floating-point rounding; the results are the same on every platform
// whose std::log, std::sqrt and std::pow round alike (they are correctly
// rounded, or nearly so, in the common C libraries).

#include <cstdint>
#include <span>

#include "random/primitives.h"

namespace velmara {

// A draw of Binomial(n, p) for n >= 0 and p in [0, 1]. With m = min(p, 1 - p),
// the draw for m is made and reflected when p > 1/2; for n m < 10 it is
// found by inversion (sequential search from 0), otherwise by transformed
// rejection with squeeze (Hormann 1993, "BTRS").
std::int64_t draw_binomial(Engine64& engine, std::int64_t n, double p);

// One draw of a multinomial of `total` items over cells in proportion to
// `weights` (whole counts, 0 or more, summing to total) into `out`, as one
// binomial draw per cell in order: cell i gets Binomial(items left,
// weights[i] / weight left). A cell of weight 0 gets nothing and costs no
// draw; once every item is placed the later cells get 0.
void draw_multinomial(Engine64& engine, std::span<const std::int64_t> weights,
                      std::int64_t total, std::span<std::int64_t> out);

}  // namespace velmara

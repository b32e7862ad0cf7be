#pragma once

// The core's random engines and the one way their words are read. A seed gives
// the same draws with every standard library: the engines' output sequences
// are fixed by the C++ standard, and every conversion of words into numbers is
// the core's own (random/primitives.h), never a standard distribution.

#include <cstdint>
#include <random>

namespace velmara {

// The 32-bit Mersenne Twister with single-integer seeding: the bootstrap's
// item draws.
using Engine32 = std::mt19937;

// The 64-bit Mersenne Twister with single-integer seeding (which consumes no
// output): multinomial resampling and the rho simulation.
using Engine64 = std::mt19937_64;

// The next output of an engine, at the engine's width.
inline std::uint32_t next_word(Engine32& engine) { return static_cast<std::uint32_t>(engine()); }
inline std::uint64_t next_word(Engine64& engine) { return engine(); }

}  // namespace velmara

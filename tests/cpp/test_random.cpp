#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

#include "random/primitives.h"

namespace velmara {
namespace {

std::uint64_t mix(std::uint64_t hash, std::uint64_t value) {
    hash ^= value;
    hash *= 0x100000001b3ULL;
    return hash ^ (hash >> 29);
}

// Digests of every primitive's draws on 2000 seeds, each seed drawing 50
// times with bounds from 1 to the largest each primitive takes. The values
// were made by the primitives as they stood before they shared one header,
// so any change of a single draw or of the words a draw consumes shows.
TEST(Primitives, DrawsOnManySeedsAreTheDrawsOfBefore) {
    std::uint64_t digest32 = 0xcbf29ce484222325ULL;
    std::uint64_t digest64 = 0xcbf29ce484222325ULL;
    for (std::uint64_t seed = 0; seed < 2000; ++seed) {
        Engine32 engine32(static_cast<std::uint32_t>(seed * 2654435761u));
        for (std::uint32_t i = 0; i < 50; ++i) {
            const std::uint32_t width = i % 3 == 0 ? 0xFFFFFFFEu - i : (i * 7919u) % 5000u;
            digest32 = mix(digest32, uniform_int(engine32, i, i + width));
        }
        Engine64 engine64(seed * 0x9E3779B97F4A7C15ULL);
        for (std::uint64_t i = 0; i < 50; ++i) {
            digest64 = mix(digest64, std::bit_cast<std::uint64_t>(open_unit(engine64)));
            digest64 = mix(digest64, std::bit_cast<std::uint64_t>(draw_unit(engine64)));
            digest64 = mix(digest64, draw_index(engine64, i % 4 == 0 ? ~std::uint64_t{0} - i
                                                                     : 1 + i * 1000003));
            const auto b = static_cast<std::int32_t>(i % 5 == 0 ? 2147483647 : i * 40503);
            digest64 = mix(digest64, static_cast<std::uint64_t>(randi(b, engine64)));
        }
    }
    EXPECT_EQ(digest32, 0x065a0c06dab59cfdULL);
    EXPECT_EQ(digest64, 0x41a5a7726d7c7fd2ULL);
}

}  // namespace
}  // namespace velmara

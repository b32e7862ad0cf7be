#include "bootstrap/draws.h"

#include <utility>

namespace velmara {

void shuffled_prefix(BootstrapEngine& engine, std::uint32_t n, std::span<std::uint32_t> prefix) {
    const std::size_t k = prefix.size();
    for (std::size_t i = 0; i < k; ++i) {
        prefix[i] = static_cast<std::uint32_t>(i);
    }
    // Swaps position p, which still holds p, with position q <= p.
    const auto swap_fresh = [&](std::uint32_t p, std::uint32_t q) {
        if (p < k) {
            std::swap(prefix[p], prefix[q]);
        } else if (q < k) {
            prefix[q] = p;
        }
    };
    if (n == 0) {
        return;
    }
    if (4294967295u / n < n) {
        for (std::uint32_t i = 1; i < n; ++i) {
            swap_fresh(i, uniform_int(engine, 0, i));
        }
        return;
    }
    std::uint32_t i = 1;
    if (n % 2 == 0) {
        swap_fresh(1, uniform_int(engine, 0, 1));
        i = 2;
    }
    // Here n < 65536, so (i + 1) * (i + 2) stays below 2^32.
    for (; i < n; i += 2) {
        const std::uint32_t x = uniform_int(engine, 0, (i + 1) * (i + 2) - 1);
        swap_fresh(i, x / (i + 2));
        swap_fresh(i + 1, x % (i + 2));
    }
}

}  // namespace velmara

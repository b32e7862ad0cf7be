#include "bootstrap/draws.h"

#include <utility>

#include "runtime/work_monitor.h"

namespace velmara {

namespace {

__extension__ typedef unsigned __int128 Product128;

// Below this length every pair of places takes one draw; (i + 1) * (i + 2)
// then stays below 2^32.
bool draws_in_pairs(std::uint32_t n) { return 4294967295u / n >= n; }

// Work charged for the cancellation check: a long shuffle (of 65536 items or
// more) once every kSwapsPerCharge + 1 swaps, a shorter one when it is done.
constexpr std::uint32_t kSwapsPerCharge = (1u << 16) - 1;
constexpr std::int64_t kWorkPerSwap = 4;

}  // namespace

ShuffledPrefix::ShuffledPrefix(std::uint32_t n, std::size_t k)
    : n_(n), k_(k), places_(k + 1) {
    if (n > 0 && draws_in_pairs(n)) {
        pair_divisors_.reserve(n / 2);
        for (std::uint32_t i = n % 2 == 0 ? 2 : 1; i < n; i += 2) {
            const std::uint32_t d = i + 2;  // at least 3
            pair_divisors_.push_back({~std::uint64_t{0} / d + 1, d});
        }
    }
}

std::span<const std::uint32_t> ShuffledPrefix::draw(Engine32& engine) {
    for (std::size_t i = 0; i < k_; ++i) {
        places_[i] = static_cast<std::uint32_t>(i);
    }
    const std::span<const std::uint32_t> kept(places_.data(), k_);
    std::uint32_t* const places = places_.data();
    const std::size_t k = k_;
    // Swaps place p, which still holds p, with place q <= p.
    const auto swap_fresh = [places, k](std::uint32_t p, std::uint32_t q) {
        if (p < k) {
            std::swap(places[p], places[q]);
        } else {
            places[q < k ? q : k] = p;  // beyond the kept places: the discard place
        }
    };
    if (n_ == 0) {
        return kept;
    }
    if (!draws_in_pairs(n_)) {
        for (std::uint32_t i = 1; i < n_; ++i) {
            swap_fresh(i, uniform_int(engine, 0, i));
            if ((i & kSwapsPerCharge) == 0) {
                charge_work(kWorkPerSwap * kSwapsPerCharge);
            }
        }
        return kept;
    }
    std::uint32_t i = 1;
    if (n_ % 2 == 0) {
        swap_fresh(1, uniform_int(engine, 0, 1));
        i = 2;
    }
    for (const Divisor& divisor : pair_divisors_) {
        const std::uint32_t x = uniform_int(engine, 0, (i + 1) * divisor.d - 1);
        // Exact for 32-bit x and d: the quotient is the high word of m * x,
        // the remainder the high word of (m * x mod 2^64) * d.
        const std::uint64_t fraction = divisor.m * x;
        const auto quotient =
            static_cast<std::uint32_t>((static_cast<Product128>(divisor.m) * x) >> 64);
        const auto remainder =
            static_cast<std::uint32_t>((static_cast<Product128>(fraction) * divisor.d) >> 64);
        swap_fresh(i, quotient);
        swap_fresh(i + 1, remainder);
        i += 2;
    }
    charge_work(kWorkPerSwap * static_cast<std::int64_t>(n_));
    return kept;
}

}  // namespace velmara

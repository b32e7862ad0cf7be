#include "rho/random.h"

#include <algorithm>
#include <stdexcept>

#include "rho/sample_pools.h"
#include "runtime/work_monitor.h"

namespace velmara {

namespace {

// Work charged for the cancellation check, once every kDrawsPerCharge + 1
// draws of a sample and for the rest when it is done.
constexpr std::uint64_t kDrawsPerCharge = (1u << 16) - 1;
constexpr std::int64_t kWorkPerDraw = 10;

// Fisher-Yates over the pool: draw a live slot, take its entry, move the
// last live entry into it.
template <class Pool>
std::vector<std::uint64_t> draw_from_pool(Pool pool, std::uint64_t n, std::uint64_t k,
                                          Engine64& engine) {
    std::vector<std::uint64_t> result(k);
    for (std::uint64_t drawn = 0, m = n; drawn < k; --m) {
        const std::uint64_t i = draw_index(engine, m);
        result[drawn++] = pool.exchange(i, pool.get(m - 1));
        if ((drawn & kDrawsPerCharge) == 0) {
            charge_work(kWorkPerDraw * (kDrawsPerCharge + 1));
        }
    }
    charge_work(kWorkPerDraw * static_cast<std::int64_t>(k & kDrawsPerCharge));
    return result;
}

// A listed pool is faster, and no larger than the table, once the sample is
// half the population.
bool uses_listed_pool(std::uint64_t n, std::uint64_t k) { return n / 2 <= k; }

}  // namespace

std::vector<std::uint64_t> sample_indices(std::uint64_t n, std::uint64_t k, Engine64& engine) {
    if (n < k) {
        throw std::invalid_argument(
            "cannot take a sample larger than the population when 'replace = FALSE'");
    }
    if (k == 0) return {};
    if (k == 1) return {draw_index(engine, n)};
    if (uses_listed_pool(n, k)) return draw_from_pool(ListedEntries(n), n, k, engine);
    return draw_from_pool(DisplacedEntries(k), n, k, engine);
}

double sample_indices_bytes(std::uint64_t n, std::uint64_t k) {
    const double pool = uses_listed_pool(n, k) ? ListedEntries::bytes(n)
                                               : DisplacedEntries::bytes(k);
    return static_cast<double>(k) * sizeof(std::uint64_t) + pool;
}

std::vector<std::uint8_t> draw_categories(std::vector<std::int32_t>& counts, std::int32_t k,
                                          Engine64& engine) {
    if (counts.size() < 4) counts.resize(4, 0);
    std::int32_t* c = counts.data();
    // Summed in 64 bits, so that no sum of counts can overflow.
    std::int64_t total = std::int64_t{c[0]} + c[1] + c[2] + c[3];
    if (total > 2147483647) {
        throw std::invalid_argument("draw_categories: counts do not sum to a 32-bit total");
    }
    std::vector<std::uint8_t> labels;
    // The draw after the last item fails, so there are never more labels than items.
    labels.reserve(static_cast<std::size_t>(std::clamp<std::int64_t>(total, 0, k < 0 ? 0 : k)));
    constexpr std::int32_t kBlock = kDrawsPerCharge + 1;
    for (std::int32_t drawn = 0; drawn < k;) {
        const std::int32_t block = k - drawn < kBlock ? k - drawn : kBlock;
        for (const std::int32_t block_end = drawn + block; drawn < block_end; ++drawn) {
            const std::int64_t r =
                randi(total < 1 ? -1 : static_cast<std::int32_t>(total - 1), engine);
            std::uint8_t label = 3;
            if (r < c[0]) {
                label = 0;
            } else if (r < std::int64_t{c[0]} + c[1]) {
                label = 1;
            } else if (r < std::int64_t{c[0]} + c[1] + c[2]) {
                label = 2;
            }
            labels.push_back(label);
            --c[label];
            --total;
        }
        charge_work(kWorkPerDraw * block);
    }
    return labels;
}

}  // namespace velmara

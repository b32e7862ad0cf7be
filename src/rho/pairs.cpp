#include "rho/pairs.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <stdexcept>
#include <string>

#include "runtime/memory_guard.h"
#include "runtime/work_monitor.h"

namespace velmara {

std::vector<double> linspace(std::int32_t n, double a, double b) {
    if (n <= 0) return {};
    if (n == 1) return {a};
    if (n == 2) return {a, b};
    if (a == b) return std::vector<double>(static_cast<std::size_t>(n), a);
    std::vector<double> values(static_cast<std::size_t>(n));
    const double step = (b - a) / static_cast<double>(n - 1);
    values[0] = a;
    for (std::int32_t i = 1; i < n - 1; ++i) values[i] = (static_cast<double>(i) * step) + a;
    values[n - 1] = b;
    return values;
}

std::vector<double> step_sequence(double a, double by, double b) {
    if ((b > a && by <= 0) || (a > b && by >= 0) || (a == b && by == 0)) return {};
    const double step = std::fabs(by);
    const double d = b >= a ? b - a : a - b;
    const double quotient = std::floor(d / step);
    if (std::isnan(quotient)) return {};
    if (!(quotient < 4294967296.0)) throw std::length_error("step_sequence: too many elements");
    const auto count = static_cast<std::uint64_t>(quotient);
    std::vector<double> values(count + 1);
    for (std::uint64_t i = 0; i <= count; ++i) {
        const double offset = static_cast<double>(i) * step;
        values[i] = b >= a ? offset + a : a - offset;
    }
    return values;
}

double precision_floor(double kappa, double baserate) {
    const double t = baserate + baserate;
    return ((kappa * t - t) - kappa) / (kappa - 2.0);
}

PrecisionGrid make_precision_grid(std::vector<double> values) {
    bool ascending = std::none_of(values.begin(), values.end(), [](double v) { return std::isnan(v); });
    for (std::size_t i = 1; ascending && i < values.size(); ++i) {
        ascending = values[i - 1] <= values[i];
    }
    return {std::move(values), ascending};
}

namespace {

// Work charged for the cancellation check: a drawn pair, and an attempt that
// failed and scanned the precision grid.
constexpr std::int64_t kWorkPerPair = 50;
constexpr std::int64_t kWorkPerFailedAttempt = 20000;

// A kappa that admits no precision of the grid is redrawn; this many such
// kappas in a row are taken to mean that the ranges and the base rate admit
// no code set (as at base rate 1, or with every precision below the floors),
// and the call fails rather than drawing for ever.
constexpr int kPairAttempts = 10000;

// The standard grids have fixed sizes, the kappa grid ten times finer than
// the precision grid. The sizes are part of every result: an index into
// 100000 values reads 17 bits of an output and one into 10000 values 14.
constexpr std::int32_t kStandardKappaGridSize = 100000;
constexpr std::int32_t kStandardPrecisionGridSize = 10000;

// The fast grids step through each range in (kFastGridPoints - 1)ths of it:
// about kFastGridPoints values, the last at or just below the upper end
// (one fewer when rounding cuts the count), and none for equal ends.
constexpr double kFastGridPoints = 10000;

std::vector<double> fast_grid(double min, double max) {
    return step_sequence(min, (max - min) / (kFastGridPoints - 1), max);
}

// The precisions strictly above floor, in grid order: a suffix of an
// ascending grid, else gathered into scratch.
std::span<const double> precisions_above(const PrecisionGrid& grid, double floor,
                                         std::vector<double>& scratch) {
    const auto not_above = [floor](double p) { return !(p > floor); };
    if (grid.ascending) {
        const auto first = std::partition_point(grid.values.begin(), grid.values.end(), not_above);
        return {first, grid.values.end()};
    }
    scratch.clear();
    std::remove_copy_if(grid.values.begin(), grid.values.end(), std::back_inserter(scratch),
                        not_above);
    return scratch;
}

}  // namespace

KappaPrecisionGrids standard_grids(const RhoParams& p) {
    return {linspace(kStandardKappaGridSize, p.scs_kappa_min, p.scs_kappa_threshold),
            linspace(kStandardPrecisionGridSize, p.scs_precision_min, p.scs_precision_max)};
}

KappaPrecisionGrids fast_grids(const RhoParams& p) {
    KappaPrecisionGrids grids{fast_grid(p.scs_kappa_min, p.scs_kappa_threshold),
                              fast_grid(p.scs_precision_min, p.scs_precision_max)};
    if (grids.kappas.empty() || grids.precisions.empty()) {
        throw std::invalid_argument("generate_kps: empty kappa or precision range");
    }
    return grids;
}

std::size_t standard_grid_index(std::size_t n, Engine64& engine) {
    return static_cast<std::size_t>(draw_index(engine, n));
}

std::size_t fast_grid_index(std::size_t n, Engine64& engine) {
    return static_cast<std::size_t>(draw_unit(engine) * static_cast<double>(n));
}

KappaPrecisionPair draw_kp_pair(std::span<const double> kappas, const PrecisionGrid& precisions,
                                double baserate, const RhoMethodPolicy& method,
                                Engine64& engine) {
    std::vector<double> scratch;
    for (int attempt = 0; attempt < kPairAttempts; ++attempt) {
        const double kappa = kappas[method.grid_index(kappas.size(), engine)];
        const double precision =
            precisions.values[method.grid_index(precisions.values.size(), engine)];
        const double floor = precision_floor(kappa, baserate);
        if (precision > floor) return {kappa, precision};
        charge_work(kWorkPerFailedAttempt);
        const std::span<const double> above = precisions_above(precisions, floor, scratch);
        if (!above.empty()) return {kappa, above[method.grid_index(above.size(), engine)]};
    }
    throw NoCodeSet();
}

std::vector<KappaPrecisionPair> generate_kps(const RhoParams& p, double baserate,
                                             const RhoMethodPolicy& method, Engine64& engine) {
    KappaPrecisionGrids grids = method.grids(p);
    const PrecisionGrid precisions = make_precision_grid(std::move(grids.precisions));

    // Each replicate keeps its pair and, once simulated, its kappa.
    check_memory_need("rho", "replicates", p.replicates,
                      static_cast<double>(p.replicates) *
                          (sizeof(KappaPrecisionPair) + sizeof(double)));
    std::vector<KappaPrecisionPair> pairs;
    pairs.reserve(static_cast<std::size_t>(std::max(p.replicates, 0)));
    for (std::int32_t i = 0; i < p.replicates; ++i) {
        pairs.push_back(draw_kp_pair(grids.kappas, precisions, baserate, method, engine));
        charge_work(kWorkPerPair);
    }
    return pairs;
}

}  // namespace velmara

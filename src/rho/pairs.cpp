#include "rho/pairs.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <stdexcept>

#include "metrics/memory_guard.h"
#include "metrics/work_monitor.h"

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

std::size_t draw_grid_index(std::size_t n, RhoMethod method, RhoEngine& engine) {
    if (method == RhoMethod::standard) return static_cast<std::size_t>(draw_index(engine, n));
    return static_cast<std::size_t>(draw_unit(engine) * static_cast<double>(n));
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

KappaPrecisionPair draw_kp_pair(std::span<const double> kappas, const PrecisionGrid& precisions,
                                double baserate, RhoMethod method, RhoEngine& engine) {
    std::vector<double> scratch;
    for (int attempt = 0; attempt < 10000; ++attempt) {
        const double kappa = kappas[draw_grid_index(kappas.size(), method, engine)];
        const double precision =
            precisions.values[draw_grid_index(precisions.values.size(), method, engine)];
        const double floor = precision_floor(kappa, baserate);
        if (precision > floor) return {kappa, precision};
        charge_work(kWorkPerFailedAttempt);
        const std::span<const double> above = precisions_above(precisions, floor, scratch);
        if (!above.empty()) return {kappa, above[draw_grid_index(above.size(), method, engine)]};
    }
    throw std::runtime_error("Could not generate a valid set given ranges of kappa and precision");
}

std::vector<KappaPrecisionPair> generate_kps(const RhoParams& p, double baserate,
                                             RhoEngine& engine) {
    std::vector<double> kappas;
    std::vector<double> precision_values;
    if (p.method == RhoMethod::standard) {
        kappas = linspace(100000, p.scs_kappa_min, p.scs_kappa_threshold);
        precision_values = linspace(10000, p.scs_precision_min, p.scs_precision_max);
    } else {
        kappas = step_sequence(p.scs_kappa_min, (p.scs_kappa_threshold - p.scs_kappa_min) / 9999.0,
                               p.scs_kappa_threshold);
        precision_values =
            step_sequence(p.scs_precision_min, (p.scs_precision_max - p.scs_precision_min) / 9999.0,
                          p.scs_precision_max);
        if (kappas.empty() || precision_values.empty()) {
            throw std::invalid_argument("generate_kps: empty kappa or precision range");
        }
    }
    const PrecisionGrid precisions = make_precision_grid(std::move(precision_values));

    // Each replicate keeps its pair and, once simulated, its kappa.
    check_memory_need("rho", "replicates", p.replicates,
                      static_cast<double>(p.replicates) *
                          (sizeof(KappaPrecisionPair) + sizeof(double)));
    std::vector<KappaPrecisionPair> pairs;
    pairs.reserve(static_cast<std::size_t>(std::max(p.replicates, 0)));
    for (std::int32_t i = 0; i < p.replicates; ++i) {
        pairs.push_back(draw_kp_pair(kappas, precisions, baserate, p.method, engine));
        charge_work(kWorkPerPair);
    }
    return pairs;
}

}  // namespace velmara

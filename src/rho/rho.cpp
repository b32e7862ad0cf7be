/*
 * Estimates how often simulated test sets reach an observed kappa. One engine, seeded once, feeds
 * the pair draw and then the simulation, so a seed and the order of these steps fix the result.
 * The reduction to a single value draws nothing and takes its average from the method policy.
 */
#include "rho/rho.h"

#include <cmath>
#include <limits>
#include <stdexcept>

#include "rho/extended.h"
#include "rho/method.h"
#include "rho/pairs.h"
#include "rho/random.h"
#include "rho/simulation.h"

namespace velmara {

double rho(double x, double baserate, std::int32_t test_set_length, const RhoParams& params,
           std::uint64_t seed) {
    Engine64 engine(seed);
    validate_rho_params(params, x, baserate);
    const RhoMethodPolicy& method = rho_method_policy(params.method);
    // All pairs are drawn before the first test set; interleaving the two would change the results
    // for a given seed.
    const std::vector<KappaPrecisionPair> pairs = generate_kps(params, baserate, method, engine);
    const std::vector<double> kappas =
        simulate_kappas(pairs, params, test_set_length, baserate, method, engine);
    return rho_from_kappas(kappas, x, method);
}

double rho_from_kappas(const std::vector<double>& kappas, double x,
                       const RhoMethodPolicy& method) {
    const double average = method.average(kappas);
    // Kappas 0.5, 0.7 and 0.9 average 0.7: x = 0.6 gives 1.0, x = 0.8 gives 1/3. A NaN average
    // compares false and goes on to the count.
    if (average > x) return 1.0;
    std::uint64_t reached = 0;
    // A NaN kappa never counts as reached but stays in the divisor.
    for (const double k : kappas) reached += k >= x;
    return static_cast<double>(reached) / static_cast<double>(std::uint64_t{kappas.size()});
}

double extended_average(const std::vector<double>& values) {
    Extended s;
    std::uint64_t k = 0;
    bool positive_infinity = false;
    bool negative_infinity = false;
    for (const double v : values) {
        if (std::isnan(v)) continue;
        if (std::isinf(v)) {
            (v > 0 ? positive_infinity : negative_infinity) = true;
        } else {
            s = s + Extended(v);
        }
        ++k;
    }
    // The sum in the extended format: infinite once an infinity is added, not
    // a number with infinities of both signs or (0 / 0) with no values.
    if (positive_infinity || negative_infinity || k == 0) {
        // Equal flags mean infinities of both signs or no values at all.
        if (positive_infinity != negative_infinity) {
            return positive_infinity ? std::numeric_limits<double>::infinity()
                                     : -std::numeric_limits<double>::infinity();
        }
        return std::numeric_limits<double>::quiet_NaN();
    }
    s = s / k;
    if (!std::isfinite(s.to_double())) return s.to_double();
    Extended t;
    for (const double v : values) {
        // In exact arithmetic these differences sum to zero; what remains is the first pass's
        // rounding error.
        if (!std::isnan(v)) t = t + (Extended(v) + -s);
    }
    return (s + t / k).to_double();
}

double mean(const std::vector<double>& values) {
    const std::size_t n = values.size();
    if (n == 0) throw std::logic_error("mean(): object has no elements");
    double a = 0;
    double b = 0;
    std::size_t i = 1;
    for (; i < n; i += 2) {
        a += values[i - 1];
        b += values[i];
    }
    // The loop takes values in pairs, so an odd n leaves the last one over.
    if (n % 2 == 1) a += values[n - 1];
    const double m = (a + b) / static_cast<double>(n);
    if (std::isfinite(m)) return m;
    for (const double v : values) {
        if (!std::isfinite(v)) return m;
    }
    double r = 0;
    // Two values of 1.5e308 overflow when added, but here r stays at 1.5e308.
    for (std::size_t j = 0; j < n; ++j) r += (values[j] - r) / static_cast<double>(j + 1);
    return r;
}

}  // namespace velmara

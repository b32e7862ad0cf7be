/*
 * Maps a method name to its enum value and rejects settings outside their ranges, throwing
 * std::invalid_argument at the first failure.
 */
#include "rho/params.h"

#include <stdexcept>

namespace velmara {

RhoMethod parse_rho_method(std::string_view name) {
    if (name == "standard") return RhoMethod::standard;
    if (name == "fast") return RhoMethod::fast;
    throw std::invalid_argument("method must be \"standard\" or \"fast\"");
}

void validate_rho_params(const RhoParams& p, double x, double baserate) {
    // The tests in this function ask whether a value is bad, so a NaN compares false and passes; a
    // negated form such as !(x <= 1) would reject it.
    if (x > 1 || x < 0 || baserate > 1 || baserate < 0) {
        throw std::invalid_argument("x and OcSBaserate must be between 0 and 1.");
    }
    if (p.scs_kappa_threshold < 0 || p.scs_kappa_min < 0) {
        throw std::invalid_argument(
            "OcSBaserate, ScSKappaThreshold, and ScSKappaMin must be positive.");
    }
    // Equal ends pass here, though the fast method's grid is then empty and fast_grids throws.
    // Kappa has no upper limit, so a threshold of 1.2 passes too.
    if (p.scs_kappa_min > p.scs_kappa_threshold) {
        throw std::invalid_argument("ScSKappaThreshold must be greater than ScSKappaMin.");
    }
    if (p.scs_precision_min < 0 || p.scs_precision_min > 1 || p.scs_precision_max < 0 ||
        p.scs_precision_max > 1) {
        throw std::invalid_argument("ScSPrecisionMin and ScSPrecisionMax must be between 0 and 1.");
    }
    if (p.scs_precision_min > p.scs_precision_max) {
        throw std::invalid_argument("ScSPrecisionMax must be greater than ScSPrecisionMin.");
    }
    // A code set needs at least one item: its counts force one positive.
    if (p.ocs_length < 1) {
        throw std::invalid_argument("OcSLength must be at least 1.");
    }
}

}  // namespace velmara

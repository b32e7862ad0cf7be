#pragma once

// The settings of one rho call and the checks made on them before anything
// is drawn.

#include <cstdint>
#include <string_view>

namespace velmara {

enum class RhoMethod : std::int32_t { standard = 0, fast = 1 };

struct RhoParams {
    double test_set_baserate_inflation = 0.0;
    std::int32_t ocs_length = 10000;
    std::int32_t replicates = 800;
    double scs_kappa_threshold = 0.9;
    double scs_kappa_min = 0.4;
    double scs_precision_min = 0.6;
    double scs_precision_max = 1.0;
    // Read by the driver alone, which hands the phases the method's policy.
    RhoMethod method = RhoMethod::standard;
};

// "standard" or "fast", compared exactly; anything else throws
// std::invalid_argument.
RhoMethod parse_rho_method(std::string_view name);

// Throws std::invalid_argument at the first failing check, in a fixed order:
// x and baserate in [0, 1], kappa ends not negative, kappa ends in order,
// precision ends in [0, 1], precision ends in order, at least one item per
// code set. NaNs fail no check.
void validate_rho_params(const RhoParams& params, double x, double baserate);

}  // namespace velmara

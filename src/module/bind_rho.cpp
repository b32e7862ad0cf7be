/*
 * Exposes rho to Python by gathering its many settings into a RhoParams and running the core
 * inside run_long_call. No argument has a default here, so the caller passes them all; the
 * defaults can be read from `_RHO_DEFAULTS`.
 */
#include <nanobind/stl/string.h>

#include <cstdint>
#include <string>

#include "module/bindings.h"
#include "module/long_call.h"
#include "rho/params.h"
#include "rho/rho.h"

namespace velmara::bindings {

using namespace nb::literals;

void register_rho(nb::module_& m) {
    m.def(
        "rho",
        [](double x, double baserate, std::int32_t test_set_length,
           double test_set_baserate_inflation, std::int32_t ocs_length, std::int32_t replicates,
           double scs_kappa_threshold, double scs_kappa_min, double scs_precision_min,
           double scs_precision_max, const std::string& method, std::uint64_t seed) {
            // The fields are set by name because most are neighbouring doubles, which a positional
            // list could swap unnoticed.
            RhoParams params;
            params.test_set_baserate_inflation = test_set_baserate_inflation;
            params.ocs_length = ocs_length;
            params.replicates = replicates;
            params.scs_kappa_threshold = scs_kappa_threshold;
            params.scs_kappa_min = scs_kappa_min;
            params.scs_precision_min = scs_precision_min;
            params.scs_precision_max = scs_precision_max;
            // The text is parsed before the long call starts, so the core receives the method in
            // its own type.
            params.method = parse_rho_method(method);
            // x, baserate, the test set length and the seed are passed beside the params, not
            // within them.
            return run_long_call([&] { return rho(x, baserate, test_set_length, params, seed); });
        },
        "x"_a, "baserate"_a, "test_set_length"_a, "test_set_baserate_inflation"_a, "ocs_length"_a,
        "replicates"_a, "scs_kappa_threshold"_a, "scs_kappa_min"_a, "scs_precision_min"_a,
        "scs_precision_max"_a, "method"_a, "seed"_a);
}

}  // namespace velmara::bindings

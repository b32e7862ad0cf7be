/*
 * Publishes the core's limits, failure marks, rho defaults and a few of its rules as private
 * module attributes and functions. The attributes are set once, when the module is filled, while
 * the functions ask the core on each call.
 */
#include <nanobind/stl/string.h>
#include <nanobind/stl/string_view.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "formulas/range.h"
#include "inference/plan_limits.h"
#include "inference/proportion_plan.h"
#include "runtime/available_memory.h"
#include "metrics/metric_set.h"
#include "module/bindings.h"
#include "rho/method.h"
#include "rho/pairs.h"
#include "rho/params.h"
#include "rho/simulation.h"

namespace velmara::bindings {

using namespace nb::literals;

// The core's rules and the marks of its failures, for the package to read
// rather than restate.
void register_rules(nb::module_& m) {
    // The tuple holds the lowest alpha first and the highest second.
    m.attr("_PLAN_ALPHA_RANGE") = nb::make_tuple(kLowestPlanAlpha, kHighestPlanAlpha);
    // Only the n of the invalid plan is published, so Python can recognise such a plan by
    // comparing its "n".
    m.attr("_NO_PLAN") = kInvalidPlan.n;
    m.attr("_TOO_NARROW") = kTooNarrow;
    m.def("_planned_population", &planned_population, "N"_a);
    m.def("_power_point", &power_point, "x0"_a, "x1"_a);
    m.def("_most_correct_failing", &most_correct_failing, "n"_a, "allowed_errors"_a);
    m.def("_available_memory", &available_memory_bytes,
          "The bytes the process may still take, as the core's memory guard reads them.");

    // The values are read from a fresh RhoParams, so a default changed in that struct reaches
    // Python without an edit here.
    const RhoParams rho_defaults{};
    // The keys are spelled like rho's argument names, so the dict can be passed on as keywords.
    // The method is not among them.
    nb::dict defaults;
    defaults["test_set_baserate_inflation"] = rho_defaults.test_set_baserate_inflation;
    defaults["ocs_length"] = rho_defaults.ocs_length;
    defaults["replicates"] = rho_defaults.replicates;
    defaults["scs_kappa_threshold"] = rho_defaults.scs_kappa_threshold;
    defaults["scs_kappa_min"] = rho_defaults.scs_kappa_min;
    defaults["scs_precision_min"] = rho_defaults.scs_precision_min;
    defaults["scs_precision_max"] = rho_defaults.scs_precision_max;
    m.attr("_RHO_DEFAULTS") = defaults;
    m.def(
        "_code_set_positives",
        [](double baserate, std::int32_t ocs_length, std::string_view method) {
            // The core takes the length before the base rate, the reverse of the Python order. The
            // method name is first parsed and then turned into its policy.
            return code_set_positives(ocs_length, baserate,
                                      rho_method_policy(parse_rho_method(method)));
        },
        "baserate"_a, "ocs_length"_a, "method"_a);
}

}  // namespace velmara::bindings

#include <nanobind/stl/string.h>

#include <cstdint>
#include <string>

#include "formulas/range.h"
#include "inference/plan_limits.h"
#include "inference/proportion_plan.h"
#include "metrics/metric_set.h"
#include "module/bindings.h"
#include "rho/pairs.h"

namespace velmara::bindings {

using namespace nb::literals;

// The core's rules and the marks of its failures, for the package to read
// rather than restate.
void register_rules(nb::module_& m) {
    m.attr("_PLAN_ALPHA_RANGE") = nb::make_tuple(kLowestPlanAlpha, kHighestPlanAlpha);
    m.attr("_NO_PLAN") = kInvalidPlan.n;
    m.attr("_TOO_NARROW") = kTooNarrow;
    m.attr("_EMPTY_TABLE_MESSAGE") = std::string(kEmptyTableMessage);
    m.attr("_NO_ROOM_MESSAGE") = std::string(kNoRoomMessage);
    m.attr("_CELL_OUTSIDE_MESSAGE") = std::string(kCellOutsideMessage);
    m.attr("_NO_PAIR_MESSAGE") = std::string(kNoPairMessage);
    m.def("_planned_population", &planned_population, "N"_a);
    m.def("_power_point", &power_point, "x0"_a, "x1"_a);
    m.def("_most_correct_failing", &most_correct_failing, "n"_a, "allowed_errors"_a);
}

}  // namespace velmara::bindings

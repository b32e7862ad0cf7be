/*
 * Exposes derive and range to Python, passing strings and doubles straight to the core and turning
 * the resulting structs into dicts.
 */
#include <nanobind/stl/string_view.h>

#include <string_view>

#include "formulas/derive.h"
#include "formulas/range.h"
#include "module/bindings.h"
#include "module/results.h"

namespace velmara::bindings {

using namespace nb::literals;

namespace {

// The keys pair with the values by position, so the two must change together.
nb::dict feasible_range_dict(const FeasibleRange& result) {
    static const DictKeys keys{"min", "max"};
    return result_dict(keys, result.lowest, result.highest);
}

}  // namespace

void register_derive(nb::module_& m) {
    m.def(
        "derive",
        [](std::string_view name1, double val1, std::string_view name2, double val2,
           std::string_view name3, double val3) {
            // Python interleaves names and values, while the core takes the three names first and
            // then the three values in the same order.
            return metric_set_dict(derive(name1, name2, name3, val1, val2, val3));
        },
        "name1"_a, "val1"_a, "name2"_a, "val2"_a, "name3"_a, "val3"_a);
}

void register_range(nb::module_& m) {
    m.def(
        "range",
        [](std::string_view name1, double val1, std::string_view name2, double val2,
           std::string_view target) {
            // Here too the names, with target third, go before the values.
            return feasible_range_dict(range(name1, name2, target, val1, val2));
        },
        "name1"_a, "val1"_a, "name2"_a, "val2"_a, "target"_a);
}

}  // namespace velmara::bindings

/*
 * Exposes the metrics computed from the four cells of a table or from three rates; the two that
 * yield a metric set share metric_set_dict, so their dicts are built the same way.
 */
#include "metrics/metric_set.h"
#include "module/bindings.h"
#include "module/results.h"

namespace velmara::bindings {

using namespace nb::literals;

void register_calculate_metrics(nb::module_& m) {
    m.def(
        "calculate_metrics",
        [](double tp, double fp, double fn, double tn) {
            return metric_set_dict(calculate_metrics(tp, fp, fn, tn));
        },
        "tp"_a, "fp"_a, "fn"_a, "tn"_a);
}

void register_kappa_from_counts(nb::module_& m) {
    // Needs no lambda, as the core function's arguments and result convert directly.
    m.def("kappa_from_counts", &kappa_from_counts, "tp"_a, "fp"_a, "fn"_a, "tn"_a);
}

void register_derive_from_rates(nb::module_& m) {
    m.def(
        "derive_from_rates",
        [](double baserate, double fdr, double for_rate) {
            return metric_set_dict(derive_from_rates(baserate, fdr, for_rate));
        },
        "baserate"_a, "fdr"_a, "for_rate"_a);
}

}  // namespace velmara::bindings

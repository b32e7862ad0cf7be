#include "module/bindings.h"

namespace velmara::bindings {

// Placeholder until the subsystem is bound.
void register_phyper(nb::module_&) {}
void register_hyper_range(nb::module_&) {}
void register_ps_proportion(nb::module_&) {}
void register_ps_est_proportion(nb::module_&) {}
void register_metrics_range(nb::module_&) {}
void register_ps_kappa(nb::module_&) {}
void register_ps_est_kappa(nb::module_&) {}
void register_n_diff2(nb::module_&) {}

}  // namespace velmara::bindings

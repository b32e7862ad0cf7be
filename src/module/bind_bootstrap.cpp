#include "module/bindings.h"

namespace velmara::bindings {

// Placeholder until the subsystem is bound.
void register_bootstrap_metrics(nb::module_&) {}
void register_p_diff(nb::module_&) {}

}  // namespace velmara::bindings

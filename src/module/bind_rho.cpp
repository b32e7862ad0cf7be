#include "module/bindings.h"

namespace velmara::bindings {

// Placeholder until the subsystem is bound.
void register_rho(nb::module_&) {}

}  // namespace velmara::bindings

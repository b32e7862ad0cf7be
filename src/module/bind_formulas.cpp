#include "module/bindings.h"

namespace velmara::bindings {

// Placeholder until the subsystem is bound.
void register_derive(nb::module_&) {}
void register_range(nb::module_&) {}

}  // namespace velmara::bindings

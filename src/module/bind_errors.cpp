#include "formulas/derive.h"
#include "formulas/range.h"
#include "metrics/metric_set.h"
#include "module/bindings.h"
#include "rho/pairs.h"

namespace velmara::bindings {

// The core's failures that the package tells apart by type, each under the
// built-in type it is raised as.
void register_errors(nb::module_& m) {
    nb::exception<EmptyTable>(m, "_EmptyTableError", PyExc_ValueError);
    nb::exception<NoRoom>(m, "_NoRoomError", PyExc_ValueError);
    nb::exception<CellOutside>(m, "_CellOutsideError", PyExc_ValueError);
    nb::exception<OutsideRange>(m, "_OutsideRangeError", PyExc_ValueError);
    nb::exception<NoCodeSet>(m, "_NoCodeSetError", PyExc_RuntimeError);
}

}  // namespace velmara::bindings

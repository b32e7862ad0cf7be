/*
 * Turns core results into Python dicts, with a failed store raised as a C++ exception.
 */
#include "module/results.h"

namespace velmara::bindings {

void set_item(nb::handle dict, PyObject* key, nb::handle value) {
    if (PyDict_SetItem(dict.ptr(), key, value.ptr()) != 0) {
        throw nb::python_error();
    }
}

nb::dict metric_set_dict(const MetricSet& m) {
    // Made on the first call and then reused. The values below must keep this order: result_dict
    // pairs them by position.
    static const DictKeys keys{"tp",        "fp",        "fn",     "tn",
                               "baserate",  "baserate2", "precision", "recall",
                               "accuracy",  "FDR",       "FOR",    "kappa"};
    return result_dict(keys, m.tp, m.fp, m.fn, m.tn, m.baserate, m.baserate2, m.precision,
                       m.recall, m.accuracy, m.fdr, m.for_rate, m.kappa);
}

}  // namespace velmara::bindings

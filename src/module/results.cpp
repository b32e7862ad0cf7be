#include "module/results.h"

namespace velmara::bindings {

DictKeys::DictKeys(std::initializer_list<const char*> names) {
    keys_.reserve(names.size());
    for (const char* name : names) {
        PyObject* key = PyUnicode_InternFromString(name);
        if (!key) {
            throw nb::python_error();
        }
        keys_.push_back(key);
    }
}

void set_item(nb::dict& dict, PyObject* key, nb::handle value) {
    if (PyDict_SetItem(dict.ptr(), key, value.ptr()) != 0) {
        throw nb::python_error();
    }
}

void set_float(nb::dict& dict, PyObject* key, double value) {
    PyObject* number = PyFloat_FromDouble(value);
    if (!number) {
        throw nb::python_error();
    }
    set_item(dict, key, nb::steal(number));
}

nb::dict float_dict(const DictKeys& keys, std::initializer_list<double> values) {
    // Sized for all keys at once, so that filling it never grows it.
    PyObject* presized = _PyDict_NewPresized(static_cast<Py_ssize_t>(keys.size()));
    if (!presized) {
        throw nb::python_error();
    }
    nb::dict dict = nb::steal<nb::dict>(presized);
    std::size_t i = 0;
    for (const double value : values) {
        set_float(dict, keys[i++], value);
    }
    return dict;
}

nb::dict metric_set_dict(const MetricSet& m) {
    static const DictKeys keys{"tp",        "fp",        "fn",     "tn",
                               "baserate",  "baserate2", "precision", "recall",
                               "accuracy",  "FDR",       "FOR",    "kappa"};
    return float_dict(keys, {m.tp, m.fp, m.fn, m.tn, m.baserate, m.baserate2, m.precision,
                             m.recall, m.accuracy, m.fdr, m.for_rate, m.kappa});
}

}  // namespace velmara::bindings

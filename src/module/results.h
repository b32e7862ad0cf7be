#pragma once

// Building the dicts that results cross into Python as. Every result dict is
// made by result_dict, so that all of them share one construction.

#include <nanobind/nanobind.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "metrics/metric_set.h"

namespace velmara::bindings {

namespace nb = nanobind;

// Stores value under key; raises the interpreter's error if it cannot.
void set_item(nb::handle dict, PyObject* key, nb::handle value);

// The keys of one kind of result dict, as Python strings made once and kept
// for the life of the process, so that a result costs no key allocation.
// A dict of these keys, all mapped to None, is kept beside them: a copy of
// it already has the size and order of a result, so filling it in replaces
// values and never grows the table.
template <std::size_t N>
class DictKeys {
public:
    template <class... Names>
    explicit DictKeys(const Names&... names) : keys_{intern(names)...}, layout_(PyDict_New()) {
        if (!layout_) {
            throw nb::python_error();
        }
        for (PyObject* key : keys_) {
            set_item(layout_, key, Py_None);
        }
    }
    PyObject* operator[](std::size_t i) const { return keys_[i]; }

    // A new dict of the keys, in order, each mapped to None.
    nb::dict blank() const {
        PyObject* dict = PyDict_Copy(layout_);
        if (!dict) {
            throw nb::python_error();
        }
        return nb::steal<nb::dict>(dict);
    }

private:
    static PyObject* intern(const char* name) {
        PyObject* key = PyUnicode_InternFromString(name);
        if (!key) {
            throw nb::python_error();
        }
        return key;
    }
    std::array<PyObject*, N> keys_;
    PyObject* layout_;
};

template <class... Names>
DictKeys(const Names&...) -> DictKeys<sizeof...(Names)>;

// The Python value of one field of a result.
inline nb::object to_python(double value) { return nb::float_(value); }
inline nb::object to_python(std::int32_t value) { return nb::int_(value); }
inline nb::object to_python(std::string_view text) { return nb::str(text.data(), text.size()); }
inline nb::object to_python(nb::handle object) { return nb::borrow(object); }

// A new dict mapping keys[i] to the i-th value, in key order.
template <std::size_t N, class... Values>
    requires(sizeof...(Values) == N)
nb::dict result_dict(const DictKeys<N>& keys, const Values&... values) {
    nb::dict dict = keys.blank();
    std::size_t i = 0;
    (set_item(dict, keys[i++], to_python(values)), ...);
    return dict;
}

// The twelve metrics, "tp" to "kappa", as a new dict.
nb::dict metric_set_dict(const MetricSet& metrics);

}  // namespace velmara::bindings

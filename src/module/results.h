#pragma once

// Building the dicts and lists that results cross into Python as.

#include <nanobind/nanobind.h>

#include <cstddef>
#include <initializer_list>
#include <vector>

#include "metrics/metric_set.h"

namespace velmara::bindings {

namespace nb = nanobind;

// The keys of one kind of result dict, as Python strings made once and kept
// for the life of the process, so that a result costs no key allocation.
class DictKeys {
public:
    DictKeys(std::initializer_list<const char*> names);
    std::size_t size() const { return keys_.size(); }
    PyObject* operator[](std::size_t i) const { return keys_[i]; }

private:
    std::vector<PyObject*> keys_;
};

// Stores value under key; raises the interpreter's error if it cannot.
void set_item(nb::dict& dict, PyObject* key, nb::handle value);
void set_float(nb::dict& dict, PyObject* key, double value);

// A new dict mapping keys[i] to values[i] as floats, in key order.
nb::dict float_dict(const DictKeys& keys, std::initializer_list<double> values);

// The twelve metrics, "tp" to "kappa", as a new dict.
nb::dict metric_set_dict(const MetricSet& metrics);

}  // namespace velmara::bindings

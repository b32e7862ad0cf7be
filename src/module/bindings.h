/*
 * Declares the functions that fill the Python module, and gives the binding files the shared alias
 * nb for nanobind. Each takes the module by reference and adds its names to it.
 */
#pragma once

// One registration per Python function; module.cpp calls them in registry
// order. Each binding only converts arguments and results.

#include <nanobind/nanobind.h>

namespace velmara::bindings {

namespace nb = nanobind;

// A new binding needs its declaration here as well as a call from the module's setup, or its
// function will not appear in Python.
void register_calculate_metrics(nb::module_& m);
void register_kappa_from_counts(nb::module_& m);
void register_derive_from_rates(nb::module_& m);
void register_derive(nb::module_& m);
void register_range(nb::module_& m);
void register_phyper(nb::module_& m);
void register_hyper_range(nb::module_& m);
void register_ps_proportion(nb::module_& m);
void register_ps_est_proportion(nb::module_& m);
void register_metrics_range(nb::module_& m);
void register_ps_kappa(nb::module_& m);
void register_ps_est_kappa(nb::module_& m);
void register_bootstrap_metrics(nb::module_& m);
void register_p_diff(nb::module_& m);
void register_n_diff2(nb::module_& m);
void register_rho(nb::module_& m);
void register_thread_count(nb::module_& m);
// Adds several related functions in one call, as do register_rules, register_labels and
// register_thread_count.
void register_resample(nb::module_& m);
void register_rules(nb::module_& m);
void register_labels(nb::module_& m);
void register_errors(nb::module_& m);
void register_file_tally(nb::module_& m);

}  // namespace velmara::bindings

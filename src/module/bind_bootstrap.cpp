/*
 * Exposes the bootstrap and the comparison of two tables to Python. Each binding gathers its plain
 * arguments, runs the computation inside run_long_call and returns a number or nested dicts.
 * Argument names are matched to the lambda's parameters by position, so both lists must change
 * together.
 */
#include <nanobind/stl/string_view.h>

#include <string_view>

#include "bootstrap/bootstrap.h"
#include "bootstrap/p_diff.h"
#include "module/bindings.h"
#include "module/long_call.h"
#include "module/results.h"

namespace velmara::bindings {

using namespace nb::literals;

namespace {

nb::dict stat_dict(const BootstrapStat& stat) {
    static const DictKeys keys{"metric", "se", "ci_lo", "ci_hi"};
    return result_dict(keys, stat.metric, stat.se, stat.ci_lo, stat.ci_hi);
}

// The list keeps the order of result.stats, one dict for each metric.
nb::dict bootstrap_dict(const BootstrapResult& result) {
    static const DictKeys keys{"original", "stats"};
    nb::list stats;
    for (const BootstrapStat& stat : result.stats) {
        stats.append(stat_dict(stat));
    }
    return result_dict(keys, metric_set_dict(result.original), stats);
}

}  // namespace

void register_bootstrap_metrics(nb::module_& m) {
    m.def(
        "bootstrap_metrics",
        [](double tp, double fp, double fn, double tn, std::int32_t n_sample, std::int32_t n_set,
           std::int32_t n_bootstrap, double conf_level) {
            // The dicts are built after run_long_call returns, so the callable given to it handles
            // no Python objects.
            return bootstrap_dict(run_long_call([&] {
                // The empty braces fix an argument that Python callers cannot set.
                return bootstrap_metrics({tp, fp, fn, tn}, n_sample, {}, n_set, n_bootstrap,
                                         conf_level);
            }));
        },
        "tp"_a, "fp"_a, "fn"_a, "tn"_a, "n_sample"_a, "n_set"_a = 0, "n_bootstrap"_a = 1000,
        "conf_level"_a = 0.95);
}

void register_p_diff(nb::module_& m) {
    m.def(
        "p_diff",
        [](double tp1, double fp1, double fn1, double tn1, double tp2, double fp2, double fn2,
           double tn2, std::int32_t n_sample, std::string_view metric, std::int32_t n_set,
           std::int32_t n_bootstrap, double alpha) {
            // metric is a view of the Python string, which the call's argument keeps alive until
            // this binding returns.
            return run_long_call([&] {
                return p_diff({tp1, fp1, fn1, tn1}, {tp2, fp2, fn2, tn2}, n_sample, metric, n_set,
                              n_bootstrap, alpha);
            });
        },
        "tp1"_a, "fp1"_a, "fn1"_a, "tn1"_a, "tp2"_a, "fp2"_a, "fn2"_a, "tn2"_a, "n_sample"_a,
        "metric"_a, "n_set"_a = 0, "n_bootstrap"_a = 1000, "alpha"_a = 0.05);
}

}  // namespace velmara::bindings

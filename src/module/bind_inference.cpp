/*
 * Exposes the sample-size, power and interval calculations to Python. The bindings share one
 * shape: plain numbers come in, the core function runs inside run_long_call, and a struct result
 * is turned into a dict or a list of dicts after that call returns. Functions whose result is a
 * plain value return it without a helper. The names after each lambda bind to its parameters by
 * position, so both lists must be reordered together.
 */
#include <nanobind/stl/string_view.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "inference/hypergeometric.h"
#include "inference/kappa_plan.h"
#include "inference/metrics_range.h"
#include "inference/proportion_plan.h"
#include "inference/two_coding_sample_size.h"
#include "module/bindings.h"
#include "module/long_call.h"
#include "module/results.h"

namespace velmara::bindings {

using namespace nb::literals;

namespace {

// Shared by ps_proportion and ps_kappa, so a plan has the same three keys from either. The static
// keys are made on the first call and reused by later ones.
nb::dict sample_plan_dict(const SamplePlan& plan) {
    static const DictKeys keys{"n", "power", "cost"};
    return result_dict(keys, plan.n, plan.power, plan.cost);
}

// Turns the interval of hyper_range into a dict; the order of the keys must follow the order of
// the values passed below.
nb::dict value_interval_dict(const ValueInterval& interval) {
    static const DictKeys keys{"lower", "mean", "upper"};
    return result_dict(keys, interval.lower, interval.mean, interval.upper);
}

// Gives one dict per row and keeps the rows' order; no rows give an empty list. The keys sit
// outside the loop and are shared by the dicts.
nb::list metric_range_list(const std::vector<MetricRange>& rows) {
    static const DictKeys keys{"metric", "lower", "mean", "upper"};
    nb::list list;
    for (const MetricRange& row : rows) {
        list.append(result_dict(keys, row.metric, row.lower, row.mean, row.upper));
    }
    return list;
}

}  // namespace

void register_phyper(nb::module_& m) {
    m.def(
        "phyper",
        [](std::int32_t q, std::int32_t K, std::int32_t N_minus_K, std::int32_t n) {
            // The captures by reference are sound because the result is returned by run_long_call
            // itself, while the parameters are still alive.
            return run_long_call([&] { return phyper(q, K, N_minus_K, n); });
        },
        "q"_a, "K"_a, "N_minus_K"_a, "n"_a);
}

void register_hyper_range(nb::module_& m) {
    m.def(
        "hyper_range",
        [](std::int32_t n_pos, std::int32_t n, std::int32_t N, double alpha) {
            // The dict is built outside the lambda, so the long call handles C++ values and no
            // Python objects. The bindings below that return a dict or list follow the same split.
            return value_interval_dict(
                run_long_call([&] { return hyper_range(n_pos, n, N, alpha); }));
        },
        "n_pos"_a, "n"_a, "N"_a, "alpha"_a = 0.05);
}

void register_ps_proportion(nb::module_& m) {
    m.def(
        "ps_proportion",
        [](double x0, double x1, std::int32_t N, std::int32_t allowed_errors, double alpha) {
            // x0 is the one argument without a default; a caller that leaves out the others gets
            // x1 = 0.0, N = 0, allowed_errors = 0 and alpha = 0.05.
            return sample_plan_dict(
                run_long_call([&] { return ps_proportion(x0, x1, N, allowed_errors, alpha); }));
        },
        "x0"_a, "x1"_a = 0.0, "N"_a = 0, "allowed_errors"_a = 0, "alpha"_a = 0.05);
}

void register_ps_est_proportion(nb::module_& m) {
    m.def(
        "ps_est_proportion",
        [](std::int32_t n, std::int32_t N, std::int32_t allowed_errors, double alpha) {
            return run_long_call([&] { return ps_est_proportion(n, N, allowed_errors, alpha); });
        },
        "n"_a, "N"_a = 0, "allowed_errors"_a = 0, "alpha"_a = 0.05);
}

void register_metrics_range(nb::module_& m) {
    m.def(
        "metrics_range",
        [](double tp, double fp, double fn, double tn, std::int32_t N, double baserate,
           double alpha) {
            // The four cells are doubles and N is an integer, so fractional cells are accepted
            // while a fractional N is not.
            return metric_range_list(
                run_long_call([&] { return metrics_range(tp, fp, fn, tn, N, baserate, alpha); }));
        },
        "tp"_a, "fp"_a, "fn"_a, "tn"_a, "N"_a, "baserate"_a, "alpha"_a = 0.05);
}

void register_ps_kappa(nb::module_& m) {
    m.def(
        "ps_kappa",
        [](double kappa0, double baserate, double kappa1, std::int32_t N,
           std::int32_t allowed_errors, double alpha) {
            // baserate stands between the two kappas in both the Python signature and the core
            // call. All three are doubles, so a swap would compile without complaint.
            return sample_plan_dict(run_long_call(
                [&] { return ps_kappa(kappa0, baserate, kappa1, N, allowed_errors, alpha); }));
        },
        "kappa0"_a, "baserate"_a, "kappa1"_a = 0.0, "N"_a = 0, "allowed_errors"_a = 0,
        "alpha"_a = 0.05);
}

void register_ps_est_kappa(nb::module_& m) {
    m.def(
        "ps_est_kappa",
        [](std::int32_t n, double baserate, std::int32_t N, std::int32_t allowed_errors,
           double alpha) {
            return run_long_call(
                [&] { return ps_est_kappa(n, baserate, N, allowed_errors, alpha); });
        },
        "n"_a, "baserate"_a, "N"_a = 0, "allowed_errors"_a = 0, "alpha"_a = 0.05);
}

void register_n_diff2(nb::module_& m) {
    m.def(
        "n_diff2",
        [](double tp1, double fp1, double fn1, double tn1, double tp2, double fp2, double fn2,
           double tn2, std::string_view metric, std::int32_t N, double d, double alpha) {
            // metric is a view into the Python string's own buffer, which stays valid because the
            // caller's argument is held for the length of the call.
            return run_long_call([&] {
                // The eight cells are grouped into one table per coding, in the order tp, fp, fn,
                // tn; the suffix 1 or 2 tells the coding.
                return n_diff2({tp1, fp1, fn1, tn1}, {tp2, fp2, fn2, tn2}, metric, N, d, alpha);
            });
        },
        "tp1"_a, "fp1"_a, "fn1"_a, "tn1"_a, "tp2"_a, "fp2"_a, "fn2"_a, "tn2"_a, "metric"_a, "N"_a,
        "d"_a = 0.1, "alpha"_a = 0.05);
}

}  // namespace velmara::bindings

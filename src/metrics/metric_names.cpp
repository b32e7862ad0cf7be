/*
 * Maps metric names to fields, to formula names and to the list of reported metrics. Names are
 * compared exactly, case included, and each name in the reported list is one that get_metric
 * accepts.
 */
#include "metrics/metric_names.h"

#include <stdexcept>

namespace velmara {

double get_metric(const MetricSet& m, std::string_view name) {
    if (name == "b1" || name == "baserate") return m.baserate;
    if (name == "b2" || name == "baserate2") return m.baserate2;
    if (name == "precision") return m.precision;
    if (name == "recall") return m.recall;
    if (name == "accuracy") return m.accuracy;
    if (name == "FDR") return m.fdr;
    if (name == "FOR") return m.for_rate;
    if (name == "kappa") return m.kappa;
    if (name == "tp") return m.tp;
    if (name == "fp") return m.fp;
    if (name == "fn") return m.fn;
    if (name == "tn") return m.tn;
    std::string message = "get_metric: unknown metric '";
    message.append(name);
    message.push_back('\'');
    throw std::invalid_argument(message);
}

std::string canonical_metric_name(std::string_view name) {
    if (name == "baserate") return "b1";
    if (name == "baserate2") return "b2";
    // Names the formula, not the value: passing this result to get_metric would read precision
    // instead of FDR.
    if (name == "FDR") return "precision";
    return std::string(name);
}

// The order is that of metric_divisors, so an index means the same metric in both; FDR is 5.
const std::vector<std::string>& bootstrap_metric_names() {
    // Never destroyed: calls still running on daemon threads read it after
    // the exit handlers, which would have freed a static vector.
    static const auto* const names = new std::vector<std::string>{
        "b1", "b2", "precision", "recall", "accuracy", "FDR", "FOR", "kappa"};
    return *names;
}

}  // namespace velmara

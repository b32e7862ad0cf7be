#include "bootstrap/bootstrap.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string_view>

#include "bootstrap/draws.h"
#include "bootstrap/summary.h"
#include "metrics/counts.h"
#include "metrics/memory_guard.h"
#include "metrics/metric_names.h"
#include "metrics/work_monitor.h"

namespace velmara {

namespace {

constexpr std::string_view kRoutine = "bootstrap_metrics";

// Work charged for the cancellation check: draws with replacement in blocks
// of kDrawsPerCharge, and the scoring of each resample.
constexpr std::int32_t kDrawsPerCharge = 1 << 16;
constexpr std::int64_t kWorkPerDraw = 3;
constexpr std::int64_t kWorkPerRound = 300;

// The matrix as a population of size items numbered 0 to size - 1: true
// positives first, then false positives, false negatives and true negatives.
struct Population {
    std::uint32_t size;
    std::int64_t fp_start;
    std::int64_t fn_start;
    std::int64_t tn_start;
};

// Counts items into the four cells through running counts of the items at
// or past the start of the false positives, the false negatives and the
// true negatives: three additions per item, with no branch and no store.
class CellTally {
public:
    explicit CellTally(const Population& population) : population_(population) {}

    void add(std::uint32_t item) {
        ++items_;
        from_fp_ += item >= population_.fp_start;
        from_fn_ += item >= population_.fn_start;
        from_tn_ += item >= population_.tn_start;
    }

    MetricSet metrics() const {
        return calculate_metrics(static_cast<double>(items_ - from_fp_),
                                 static_cast<double>(from_fp_ - from_fn_),
                                 static_cast<double>(from_fn_ - from_tn_),
                                 static_cast<double>(from_tn_));
    }

private:
    Population population_;
    std::int64_t items_ = 0;
    std::int64_t from_fp_ = 0;
    std::int64_t from_fn_ = 0;
    std::int64_t from_tn_ = 0;
};

Population number_items(const ConfusionMatrix& cells, double total) {
    const std::int32_t size = truncate_count(total, kRoutine);
    const std::int64_t fp_start = truncate_count(cells.tp, kRoutine);
    const std::int64_t fn_start = fp_start + truncate_count(cells.fp, kRoutine);
    const std::int64_t tn_start = fn_start + truncate_count(cells.fn, kRoutine);
    // size >= 0: the cells have passed check_bootstrap_matrix and rescaling
    // keeps them at 0 or above.
    return {static_cast<std::uint32_t>(size), fp_start, fn_start, tn_start};
}

// The matrix rescaled to about n_set items (n_set > 0): cells rounded up
// when the matrix grows, down when it shrinks or keeps its size.
ConfusionMatrix rescale(const ConfusionMatrix& cm, double total, std::int32_t n_set) {
    const double scale = n_set / total;
    const auto round = [scale](double cell) {
        return scale > 1.0 ? std::ceil(cell * scale) : std::floor(cell * scale);
    };
    return {round(cm.tp), round(cm.fp), round(cm.fn), round(cm.tn)};
}

}  // namespace

void check_bootstrap_matrix(const ConfusionMatrix& cm) {
    if (!(matrix_total(cm) > 0) || !(cm.tp >= 0) || !(cm.fp >= 0) || !(cm.fn >= 0) ||
        !(cm.tn >= 0)) {
        throw std::domain_error("bootstrap_metrics: invalid confusion matrix");
    }
}

BootstrapResult bootstrap_metrics(const ConfusionMatrix& cm, std::int32_t n_sample,
                                  const std::vector<std::string>& metrics, std::int32_t n_set,
                                  std::int32_t n_bootstrap, double conf_level) {
    const std::vector<std::string>& names = metrics.empty() ? bootstrap_metric_names() : metrics;
    check_bootstrap_matrix(cm);
    if (n_bootstrap <= 0) {
        throw std::invalid_argument("bootstrap_metrics: n_bootstrap must be positive");
    }
    BootstrapResult result{calculate_metrics(cm.tp, cm.fp, cm.fn, cm.tn), {}};

    ConfusionMatrix cells = cm;
    double total = matrix_total(cm);
    if (n_set > 0) {
        cells = rescale(cm, total, n_set);
        total = matrix_total(cells);
        if (n_sample > total) {
            n_sample = static_cast<std::int32_t>(total);  // a whole number in [0, n_sample)
        }
    }
    const Population population = number_items(cells, total);

    if (n_sample < 0) {
        throw std::length_error("cannot create std::vector larger than max_size()");
    }
    // A draw from no items; without draws the first round reports the empty
    // resample itself.
    if (n_set == 0 && population.size == 0 && n_sample > 0) {
        throw std::invalid_argument("bootstrap_metrics: population has no items");
    }
    if (n_set < 0 && static_cast<std::uint32_t>(n_sample) > population.size) {
        throw std::invalid_argument("bootstrap_metrics: sample larger than the population");
    }

    check_memory_need(kRoutine, "n_bootstrap", n_bootstrap,
                      static_cast<double>(names.size()) * n_bootstrap * sizeof(double));
    if (n_set != 0) {
        check_memory_need(kRoutine, "n_sample", n_sample,
                          (static_cast<double>(n_sample) + 1) * sizeof(std::uint32_t));
    }
    std::vector<std::vector<double>> samples(names.size());
    for (auto& sample : samples) {
        sample.reserve(static_cast<std::size_t>(n_bootstrap));
    }
    BootstrapEngine engine = make_bootstrap_engine();
    // With replacement each draw is counted as it is made; without, only the
    // first n_sample places of each round's shuffle are kept.
    ShuffledPrefix shuffle(n_set != 0 ? population.size : 0,
                           n_set != 0 ? static_cast<std::size_t>(n_sample) : 0);

    for (std::int32_t round = 0; round < n_bootstrap; ++round) {
        report_progress(static_cast<double>(round) / n_bootstrap);
        CellTally tally(population);
        if (n_set == 0) {
            const std::uint32_t last = population.size - 1;
            for (std::int32_t i = 0; i < n_sample;) {
                const std::int32_t block = std::min(n_sample - i, kDrawsPerCharge);
                for (const std::int32_t block_end = i + block; i < block_end; ++i) {
                    tally.add(uniform_int(engine, 0, last));
                }
                charge_work(kWorkPerDraw * block);
            }
        } else {
            for (const std::uint32_t item : shuffle.draw(engine)) {
                tally.add(item);
            }
        }
        charge_work(kWorkPerRound);
        const MetricSet resample = tally.metrics();
        for (std::size_t j = 0; j < names.size(); ++j) {
            samples[j].push_back(get_metric(resample, names[j]));
        }
    }

    // The level is checked once the rounds, which may fail first, are done.
    const PercentilePositions positions = percentile_positions(n_bootstrap, conf_level);
    result.stats.reserve(names.size());
    for (std::size_t j = 0; j < names.size(); ++j) {
        const MetricSummary summary = summarise(samples[j], positions);
        result.stats.push_back({names[j], summary.se, summary.ci_lo, summary.ci_hi});
    }
    return result;
}

}  // namespace velmara

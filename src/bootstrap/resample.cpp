#include "bootstrap/resample.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string_view>

#include "bootstrap/draws.h"
#include "metrics/counts.h"
#include "metrics/metric_names.h"
#include "runtime/memory_guard.h"
#include "runtime/work_monitor.h"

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

// The rounds to run and the metrics each of them records.
struct Rounds {
    const std::vector<std::string>& names;
    std::int32_t count;
};

void check_sample_size(std::int32_t n_sample) {
    if (n_sample < 0) {
        throw std::length_error("cannot create std::vector larger than max_size()");
    }
}

void check_samples_memory(const Rounds& rounds) {
    check_memory_need(kRoutine, "n_bootstrap", rounds.count,
                      static_cast<double>(rounds.names.size()) * rounds.count * sizeof(double));
}

// Runs the rounds from one engine seeded afresh: draw_round(engine, tally)
// adds a round's items to its tally, whose metrics the round records.
template <class DrawRound>
MetricSamples score_rounds(const Rounds& rounds, const Population& population,
                           DrawRound draw_round) {
    MetricSamples samples(rounds.names.size());
    for (auto& sample : samples) {
        sample.reserve(static_cast<std::size_t>(rounds.count));
    }
    Engine32 engine = make_bootstrap_engine();
    for (std::int32_t round = 0; round < rounds.count; ++round) {
        report_progress(static_cast<double>(round) / rounds.count);
        CellTally tally(population);
        draw_round(engine, tally);
        charge_work(kWorkPerRound);
        const MetricSet resample = tally.metrics();
        for (std::size_t j = 0; j < rounds.names.size(); ++j) {
            samples[j].push_back(get_metric(resample, rounds.names[j]));
        }
    }
    return samples;
}

// Each draw is counted as it is made.
MetricSamples resample_with_replacement(const ConfusionMatrix& cm, std::int32_t n_sample,
                                        const Rounds& rounds) {
    const Population population = number_items(cm, matrix_total(cm));
    check_sample_size(n_sample);
    // A draw from no items; without draws the first round reports the empty
    // resample itself.
    if (population.size == 0 && n_sample > 0) {
        throw std::invalid_argument("bootstrap_metrics: population has no items");
    }
    check_samples_memory(rounds);
    const std::uint32_t last = population.size - 1;
    const auto draw_round = [last, n_sample](Engine32& engine, CellTally& tally) {
        for (std::int32_t i = 0; i < n_sample;) {
            const std::int32_t block = std::min(n_sample - i, kDrawsPerCharge);
            for (const std::int32_t block_end = i + block; i < block_end; ++i) {
                tally.add(uniform_int(engine, 0, last));
            }
            charge_work(kWorkPerDraw * block);
        }
    };
    return score_rounds(rounds, population, draw_round);
}

// Only the first n_sample places of each round's shuffle of the whole
// population are kept.
MetricSamples resample_without_replacement(const Population& population, std::int32_t n_sample,
                                           const Rounds& rounds) {
    check_samples_memory(rounds);
    check_memory_need(kRoutine, "n_sample", n_sample,
                      (static_cast<double>(n_sample) + 1) * sizeof(std::uint32_t));
    ShuffledPrefix shuffle(population.size, static_cast<std::size_t>(n_sample));
    const auto draw_round = [&shuffle](Engine32& engine, CellTally& tally) {
        for (const std::uint32_t item : shuffle.draw(engine)) {
            tally.add(item);
        }
    };
    return score_rounds(rounds, population, draw_round);
}

MetricSamples resample_from_table(const ConfusionMatrix& cm, std::int32_t n_sample,
                                  const Rounds& rounds) {
    const Population population = number_items(cm, matrix_total(cm));
    check_sample_size(n_sample);
    if (static_cast<std::uint32_t>(n_sample) > population.size) {
        throw std::invalid_argument("bootstrap_metrics: sample larger than the population");
    }
    return resample_without_replacement(population, n_sample, rounds);
}

// n_sample is capped at the rescaled population's size.
MetricSamples resample_from_rescaled_population(const ConfusionMatrix& cm, std::int32_t n_sample,
                                                std::int32_t n_set, const Rounds& rounds) {
    const ConfusionMatrix cells = rescale(cm, matrix_total(cm), n_set);
    const double total = matrix_total(cells);
    if (n_sample > total) {
        n_sample = static_cast<std::int32_t>(total);  // a whole number in [0, n_sample)
    }
    const Population population = number_items(cells, total);
    check_sample_size(n_sample);
    return resample_without_replacement(population, n_sample, rounds);
}

}  // namespace

SamplingMode sampling_mode(std::int32_t n_set) {
    if (n_set == 0) return SamplingMode::with_replacement;
    return n_set < 0 ? SamplingMode::from_table : SamplingMode::from_rescaled_population;
}

MetricSamples resample(SamplingMode mode, const ConfusionMatrix& cm, std::int32_t n_sample,
                       std::int32_t n_set, const std::vector<std::string>& names,
                       std::int32_t n_bootstrap) {
    const Rounds rounds{names, n_bootstrap};
    switch (mode) {
        case SamplingMode::with_replacement:
            return resample_with_replacement(cm, n_sample, rounds);
        case SamplingMode::from_table:
            return resample_from_table(cm, n_sample, rounds);
        case SamplingMode::from_rescaled_population:
            return resample_from_rescaled_population(cm, n_sample, n_set, rounds);
    }
    __builtin_unreachable();
}

}  // namespace velmara

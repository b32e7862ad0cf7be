// The rho draws beside their plain pooled forms: a sparse Fisher-Yates pass
// against a pool of every candidate, bounds on the unmarked items against a
// mark per item, and a grid suffix against a list of every precision above
// the floor.

#include <cstdio>
#include <string>
#include <string_view>

#include "plain_rho.h"
#include "rho/method.h"
#include "rho/pairs.h"
#include "rho/random.h"
#include "rho/simulation.h"
#include "timing.h"

using namespace velmara;

int main(int argc, char** argv) {
    const std::string_view pattern = argc > 1 ? argv[1] : "";
    const auto row = [&](const std::string& name, auto fast, auto plain) {
        if (name.find(pattern) == std::string::npos) return;
        bench::print_row(name, bench::median_seconds(fast), "plain", bench::median_seconds(plain));
    };
    const RhoMethodPolicy& standard = rho_method_policy(RhoMethod::standard);

    for (const auto& [n, k] : {std::pair<std::uint64_t, std::uint64_t>{10000, 80}, {1000000, 80},
                               {10000, 10000}}) {
        Engine64 e1(1), e2(1);
        row("rho sample_indices(" + std::to_string(n) + ", " + std::to_string(k) + ")",
            [&] { bench::keep(sample_indices(n, k, e1)); },
            [&] { bench::keep(plain::sample_indices(n, k, e2)); });
    }

    for (const auto& [n, inflation] : {std::pair<std::int32_t, double>{10000, 0.0}, {10000, 0.3},
                                       {1000000, 0.3}}) {
        const ConfusionMatrix counts = code_set_counts(n, 0.8, 0.7, 0.2, standard);
        Engine64 e1(2), e2(2);
        row("rho standard test set of 80, ocs_length " + std::to_string(n) + ", inflation " +
                std::to_string(inflation).substr(0, 3),
            [&] { bench::keep(standard_test_set(counts, 80, inflation, e1)); },
            [&] { bench::keep(plain::standard_test_set(counts, 80, inflation, e2)); });
    }

    {
        // A replicate's test set against the engine outputs it consumes, the
        // floor that no sampling can go below while drawing the same values.
        const ConfusionMatrix counts = code_set_counts(10000, 0.8, 0.7, 0.2, standard);
        RhoEngine probe(5), copy(5);
        standard_test_set(counts, 80, 0.0, probe);
        int outputs = 0;
        for (; copy != probe; ++outputs) copy();
        RhoEngine e1(5), e2(5);
        row("rho standard test set of 80 from 10000 items (plain: its " + std::to_string(outputs) +
                " engine outputs)",
            [&] { bench::keep(standard_test_set(counts, 80, 0.0, e1)); },
            [&] {
                std::uint64_t sum = 0;
                for (int i = 0; i < outputs; ++i) sum += e2();
                bench::keep(sum);
            });
    }

    const std::vector<double> kappas = linspace(100000, 0.4, 0.9);
    const std::vector<double> precisions = linspace(10000, 0.6, 1.0);
    const PrecisionGrid grid = make_precision_grid(precisions);
    Engine64 e1(3), e2(3);
    row("rho standard draw_kp_pair, baserate 0.2",
        [&] { bench::keep(draw_kp_pair(kappas, grid, 0.2, standard, e1)); },
        [&] { bench::keep(plain::draw_kp_pair(kappas, precisions, 0.2, RhoMethod::standard, e2)); });
    return 0;
}

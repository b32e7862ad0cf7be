// The bootstrap's fast forms beside the plain forms of tests/cpp.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bootstrap/bootstrap.h"
#include "bootstrap/draws.h"
#include "plain_bootstrap.h"
#include "timing.h"

namespace {

using namespace velmara;

// One timed workload. The sign of n_set picks the sampling form, so the cases cover 0, a positive
// size and -1.
struct Case {
    std::string name;
    ConfusionMatrix cm;
    std::int32_t n_sample;
    std::int32_t n_set;
    std::int32_t n_bootstrap;
};

}  // namespace

int main(int argc, char** argv) {
    const std::string_view pattern = argc > 1 ? argv[1] : "";
    const std::vector<Case> cases{
        {"bootstrap native (40, 10, 5, 45), n_sample 100", {40, 10, 5, 45}, 100, 0, 1000},
        {"bootstrap native (40, 10, 5, 45), n_sample 100, n_set 400", {40, 10, 5, 45}, 100, 400,
         1000},
        {"bootstrap native 100000 items, n_sample 100, n_set -1",
         {40000, 10000, 5000, 45000}, 100, -1, 20},
    };
    for (const Case& c : cases) {
        // The pattern is a plain substring. An empty one is found at position 0 of every name, so
        // running without an argument times all cases.
        if (c.name.find(pattern) == std::string::npos) continue;
        const double fast = bench::median_seconds([&] {
            bench::keep(bootstrap_metrics(c.cm, c.n_sample, {}, c.n_set, c.n_bootstrap, 0.95));
        });
        const double plain = bench::median_seconds([&] {
            bench::keep(
                plain::bootstrap_metrics(c.cm, c.n_sample, {}, c.n_set, c.n_bootstrap, 0.95));
        });
        bench::print_row(c.name, fast, "plain", plain);
    }

    const std::string shuffle_name = "bootstrap shuffle prefix 100 of 400";
    if (shuffle_name.find(pattern) != std::string::npos) {
        Engine32 engine = make_bootstrap_engine();
        // Built outside the timed call, so the reciprocals it prepares are not part of the
        // measured time. Both forms take the engine by reference and advance it, so successive
        // calls work on different draws.
        ShuffledPrefix shuffle(400, 100);
        const double fast = bench::median_seconds([&] { bench::keep(shuffle.draw(engine)); });
        const double plain = bench::median_seconds([&] {
            // The list is rebuilt inside the timed call because the shuffle reorders it in place,
            // so its cost counts towards the plain form.
            std::vector<std::uint32_t> all = plain::iota(400);
            plain::shuffle(engine, all);
            bench::keep(all);
        });
        bench::print_row(shuffle_name, fast, "plain", plain);
    }
    return 0;
}

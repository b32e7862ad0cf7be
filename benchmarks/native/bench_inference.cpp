// The fast hypergeometric sums beside the plain term-by-term sum, on the
// workloads of the planners, the interval and the two-coding sample size.

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "inference/hypergeometric.h"
#include "inference/internal.h"
#include "inference/kappa_plan.h"
#include "inference/proportion_plan.h"
#include "inference/two_coding_sample_size.h"
#include "plain_inference.h"
#include "timing.h"

namespace velmara {

// Results compared field by field (found by argument-dependent lookup).
bool operator==(const SamplePlan& a, const SamplePlan& b) {
    return a.n == b.n && a.power == b.power && a.cost == b.cost;
}
bool operator==(const ValueInterval& a, const ValueInterval& b) {
    return a.lower == b.lower && a.mean == b.mean && a.upper == b.upper;
}

}  // namespace velmara

namespace {

using namespace velmara;

// Times call(phyper) against call(plain::phyper), after checking that both
// give the same result. Slow plain forms get fewer repeats.
template <class Call>
void compare(std::string_view pattern, std::string_view name, Call call, int plain_repeats = 7) {
    if (name.find(pattern) == std::string_view::npos) {
        return;
    }
    if (!(call(phyper) == call(plain::phyper))) {
        std::fprintf(stderr, "%.*s: fast and plain results differ\n", int(name.size()), name.data());
        return;
    }
    const double fast = bench::median_seconds([&] { bench::keep(call(phyper)); });
    const double plain =
        bench::median_seconds([&] { bench::keep(call(plain::phyper)); }, 0.1, plain_repeats);
    bench::print_row(name, fast, "plain", plain);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view pattern = argc > 1 ? argv[1] : "";
    compare(pattern, "phyper(450000, 900000, 100000, 500000) native", [](LowerTail tail) {
        return tail(450000, 900000, 100000, 500000);
    });
    compare(pattern, "phyper(25000000, 50000000, 50000000, 50000000) native", [](LowerTail tail) {
        return tail(25000000, 50000000, 50000000, 50000000);
    }, 3);
    compare(pattern, "ps_proportion(0.9) native", [](LowerTail tail) {
        return ps_proportion(0.9, 0.0, 0, 0, 0.05, tail);
    });
    compare(pattern, "ps_kappa(0.6, 0.2) native", [](LowerTail tail) {
        return ps_kappa(0.6, 0.2, 0.0, 0, 0, 0.05, tail);
    });
    compare(pattern, "hyper_range(50000, 100000, 1000000) native", [](LowerTail tail) {
        return hyper_range(50000, 100000, 1000000, 0.05, tail);
    });
    compare(pattern, "n_diff2(40, 10, 5, 45, 35, 15, 10, 40, \"accuracy\", 1000000) native",
            [](LowerTail tail) {
                return n_diff2({40, 10, 5, 45}, {35, 15, 10, 40}, "accuracy", 1000000, 0.1, 0.05,
                               tail);
            }, 1);
}

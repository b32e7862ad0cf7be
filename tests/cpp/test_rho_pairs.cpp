/*
 * Checks how pairs of a kappa and a precision are drawn: first the two kinds of grid, then the
 * precision floor, then the draws. linspace makes the grids of the standard method and
 * step_sequence those of the fast one, and a pair is kept only if its precision lies strictly
 * above the floor set by its kappa and the base rate. The central test runs the library beside a
 * plain implementation from equal seeds and compares pairs, errors and engine states. The order of
 * the grids matters because the library searches them by halving.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "plain_rho.h"
#include "rho/pairs.h"

namespace velmara {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
const std::string kNoPairMessage = "Could not generate a valid set given ranges of kappa and precision";

// n is signed because zero and negative counts are accepted and give an empty grid; a count of 1
// gives a alone.
struct LinspaceCase {
    std::int32_t n;
    double a, b;
    std::vector<double> expected;
};

class RhoLinspace : public ::testing::TestWithParam<LinspaceCase> {};

TEST_P(RhoLinspace, Values) {
    const LinspaceCase& c = GetParam();
    EXPECT_EQ(linspace(c.n, c.a, c.b), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RhoLinspace,
    ::testing::Values(LinspaceCase{3, 0.6, 1.0, {0.6, 0.8, 1.0}}, LinspaceCase{1, 0.3, 0.7, {0.3}},
                      LinspaceCase{2, 0.3, 0.7, {0.3, 0.7}}, LinspaceCase{0, 0.3, 0.7, {}},
                      LinspaceCase{-4, 0.3, 0.7, {}}, LinspaceCase{4, 0.5, 0.5, {0.5, 0.5, 0.5, 0.5}},
                      LinspaceCase{5, 0.0, 1.0, {0.0, 0.25, 0.5, 0.75, 1.0}}));

TEST(RhoLinspace, StandardGridsEndExactlyAndAscend) {
    for (const auto& [n, a, b] : {std::tuple{100000, 0.4, 0.9}, std::tuple{10000, 0.6, 1.0},
                                  std::tuple{10000, 0.123, 0.987}}) {
        // Rounded steps could end just beside b. An exact last element keeps the grid inside its
        // range, and the ascending order is what the suffix search needs.
        const std::vector<double> grid = linspace(n, a, b);
        ASSERT_EQ(grid.size(), static_cast<std::size_t>(n));
        EXPECT_EQ(grid.front(), a);
        EXPECT_EQ(grid.back(), b);
        EXPECT_TRUE(std::is_sorted(grid.begin(), grid.end()));
    }
}

struct StepGridCase {
    double min, max;
    std::size_t size;
};

class RhoFastGrid : public ::testing::TestWithParam<StepGridCase> {};

// The fast grids step by (max - min) / 9999 and stop at the last element
// not past max.
TEST_P(RhoFastGrid, Size) {
    const auto [min, max, size] = GetParam();
    const double step = (max - min) / 9999.0;
    const std::vector<double> grid = step_sequence(min, step, max);
    ASSERT_EQ(grid.size(), size);
    EXPECT_EQ(grid.front(), min);
    EXPECT_EQ(grid.back(), static_cast<double>(size - 1) * step + min);
    EXPECT_LE(grid.back(), max);
}

// In exact arithmetic each of these ranges would give 10000 elements. In the first, rounding
// leaves the last one out, so 9999 is the expected size there.
INSTANTIATE_TEST_SUITE_P(Ranges, RhoFastGrid,
                         ::testing::Values(StepGridCase{0.2, 0.518678, 9999},
                                           StepGridCase{0.4, 0.9, 10000},
                                           StepGridCase{0.6, 1.0, 10000}));

TEST(RhoFastGrid, DefaultRangesEndExactlyAtTheirMaximum) {
    EXPECT_EQ(step_sequence(0.4, 0.5 / 9999.0, 0.9).back(), 0.9);
    EXPECT_EQ(step_sequence(0.6, (1.0 - 0.6) / 9999.0, 1.0).back(), 1.0);
}

struct StepCase {
    double a, by, b;
    std::vector<double> expected;
};

class RhoStepSequence : public ::testing::TestWithParam<StepCase> {};

TEST_P(RhoStepSequence, Values) {
    const StepCase& c = GetParam();
    EXPECT_EQ(step_sequence(c.a, c.by, c.b), c.expected);
}

// A zero step, a step leading away from b and a NaN each give an empty sequence, the zero step
// even when a equals b. Equal ends with a nonzero step of either sign leave the start alone. Steps
// of 0.3 stop at 3 * 0.3, since 1.2 is past 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, RhoStepSequence,
    ::testing::Values(StepCase{0, 0.25, 1, {0, 0.25, 0.5, 0.75, 1}},
                      StepCase{1, -0.25, 0, {1, 0.75, 0.5, 0.25, 0}},
                      StepCase{0, 0.3, 1, {0, 0.3, 0.6, 0.8999999999999999}},
                      StepCase{0.5, 1.0, 0.5, {0.5}}, StepCase{0.5, -1.0, 0.5, {0.5}},
                      StepCase{0, -0.1, 1, {}}, StepCase{0, 0, 1, {}}, StepCase{1, 0.1, 0, {}},
                      StepCase{1, 0, 0, {}}, StepCase{0.5, 0, 0.5, {}},
                      StepCase{kNaN, 0.1, 1, {}}, StepCase{0, kNaN, 1, {}},
                      StepCase{0, 0.1, kNaN, {}},
                      // An infinite range with an infinite step: the count is NaN.
                      StepCase{0.4, std::numeric_limits<double>::infinity(),
                               std::numeric_limits<double>::infinity(), {}}));

TEST(RhoStepSequence, CountsBeyond32BitsAreRejected) {
    // A step of 1e-12 would need about 10^12 elements, against a 32-bit limit of a few 10^9; an
    // infinite end has no finite count at all.
    EXPECT_THROW(step_sequence(0, 1e-12, 1), std::length_error);
    EXPECT_THROW(step_sequence(0, 1, std::numeric_limits<double>::infinity()), std::length_error);
}

struct FloorCase {
    double kappa, baserate, floor;
};

class RhoPrecisionFloor : public ::testing::TestWithParam<FloorCase> {};

TEST_P(RhoPrecisionFloor, Value) {
    const auto [kappa, baserate, floor] = GetParam();
    EXPECT_EQ(precision_floor(kappa, baserate), floor);
}

// With kappa k and base rate b, all five cases fit (2b + k - 2bk) / (2 - k). For 0.4 and 0.5 that
// is 1 / 1.6 = 0.625; k = 1 gives 1 at any base rate, and k = 0 gives the base rate itself.
INSTANTIATE_TEST_SUITE_P(Cases, RhoPrecisionFloor,
                         ::testing::Values(FloorCase{0.4, 0.5, 0.625},
                                           FloorCase{0.9, 0.2, 0.8545454545454544},
                                           FloorCase{1.0, 0.3, 1.0}, FloorCase{0.5, 1.0, 1.0},
                                           FloorCase{0.0, 0.2, 0.2}));

// kmax goes to scs_kappa_threshold, which is the top of the kappa range here; fields not set keep
// the defaults of RhoParams.
RhoParams ranges(double kmin, double kmax, double pmin, double pmax, std::int32_t replicates) {
    RhoParams p;
    p.scs_kappa_min = kmin;
    p.scs_kappa_threshold = kmax;
    p.scs_precision_min = pmin;
    p.scs_precision_max = pmax;
    p.replicates = replicates;
    return p;
}

class RhoPairs : public ::testing::TestWithParam<RhoMethod> {
protected:
    const RhoMethodPolicy& method() const { return rho_method_policy(GetParam()); }
};

// The suffix of the ascending grid found by binary search gives the pairs
// of the list of every precision above the floor, draw for draw, over
// random ranges and base rates, also on a grid with NaNs that is not
// ascending.
TEST_P(RhoPairs, SuffixSearchEqualsPlainList) {
    const RhoMethod method = GetParam();
    Engine64 settings(99);
    for (int trial = 0; trial < 40; ++trial) {
        const double kmin = 0.9 * draw_unit(settings);
        const double kmax = kmin + (1 - kmin) * draw_unit(settings);
        const double pmin = draw_unit(settings);
        const double pmax = pmin + (1 - pmin) * draw_unit(settings);
        const double baserate = 0.6 * draw_unit(settings);
        std::vector<double> kappas, precisions;
        if (method == RhoMethod::standard) {
            kappas = linspace(100000, kmin, kmax);
            precisions = linspace(10000, pmin, pmax);
        } else {
            kappas = step_sequence(kmin, (kmax - kmin) / 9999.0, kmax);
            precisions = step_sequence(pmin, (pmax - pmin) / 9999.0, pmax);
        }
        // Trials 7, 15, 23, 31 and 39 put a NaN at every odd index. Comparisons with NaN are
        // false, so a binary search cannot be relied on there, and the grid has to report that it
        // is not ascending.
        if (trial % 8 == 7) {
            for (std::size_t i = 1; i < precisions.size(); i += 2) precisions[i] = kNaN;
        }
        const PrecisionGrid grid = make_precision_grid(precisions);
        EXPECT_EQ(grid.ascending, trial % 8 != 7);
        Engine64 fast_engine(trial), plain_engine(trial);
        for (int i = 0; i < 200; ++i) {
            std::string got_error, want_error;
            KappaPrecisionPair got{}, want{};
            try {
                got = draw_kp_pair(kappas, grid, baserate, rho_method_policy(method),
                                   fast_engine);
            } catch (const std::runtime_error& e) {
                got_error = e.what();
            }
            try {
                want = plain::draw_kp_pair(kappas, precisions, baserate, method, plain_engine);
            } catch (const std::runtime_error& e) {
                want_error = e.what();
            }
            ASSERT_EQ(got_error, want_error);
            // Equal states mean that both sides consumed the same words, retries and failures
            // included; equal pairs alone could hide a drift that shows only in later draws. After
            // a failure there is no pair to compare, so the trial ends.
            ASSERT_EQ(fast_engine, plain_engine);
            if (!got_error.empty()) break;
            ASSERT_EQ(got.kappa, want.kappa);
            ASSERT_EQ(got.precision, want.precision);
            ASSERT_GT(got.precision, precision_floor(got.kappa, baserate));
        }
    }
}

TEST_P(RhoPairs, EveryAttemptFailsBelowTheFloor) {
    Engine64 engine(1);
    try {
        // The floor rises with kappa. At the lowest kappa, 0.4, and base rate 0.5 it is already
        // 0.625, above the highest precision, 0.6.
        generate_kps(ranges(0.4, 0.9, 0.5, 0.6, 5), 0.5, method(), engine);
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(e.what(), kNoPairMessage);
    }
}

// At base rate 1 every floor is 1 up to rounding: no precision below 1 is
// above it. (Rounding puts some floors one step below 1, where a
// precision of exactly 1 passes.)
TEST_P(RhoPairs, BaserateOneHasNoPairBelowPrecisionOne) {
    Engine64 engine(2);
    EXPECT_THROW(generate_kps(ranges(0.0, 1.0, 0.0, 0.999, 1), 1.0, method(), engine),
                 std::runtime_error);
    // A step of 1/1024 is exact in binary, so the loop reaches 1.0 itself. It shows that the throw
    // above does not depend on which kappas were drawn.
    for (double kappa = 0.0; kappa <= 1.0; kappa += 1.0 / 1024) {
        ASSERT_GT(precision_floor(kappa, 1.0), 0.999);
    }
}

TEST_P(RhoPairs, NoReplicatesNoPairsNoDraws) {
    for (const std::int32_t replicates : {0, -3}) {
        Engine64 engine(3);
        // The copy is compared after the call to show that no word was consumed, so an empty
        // request leaves the later draws of the same engine as they were.
        const Engine64 before = engine;
        EXPECT_TRUE(generate_kps(ranges(0.4, 0.9, 0.6, 1.0, replicates), 0.2, method(), engine)
                        .empty());
        EXPECT_EQ(engine, before);
    }
}

TEST_P(RhoPairs, DefaultRangesAlwaysSucceedAboveTheFloor) {
    Engine64 engine(4);
    // Every kappa in this range has precisions to choose from: the floor is highest at 0.9, where
    // base rate 0.2 gives about 0.8545, and the precisions reach up to 1.
    const auto pairs = generate_kps(ranges(0.4, 0.9, 0.6, 1.0, 3000), 0.2, method(), engine);
    ASSERT_EQ(pairs.size(), 3000u);
    for (const auto& [kappa, precision] : pairs) {
        ASSERT_TRUE(kappa >= 0.4 && kappa <= 0.9);
        ASSERT_TRUE(precision > precision_floor(kappa, 0.2) && precision <= 1.0);
    }
}

INSTANTIATE_TEST_SUITE_P(Methods, RhoPairs,
                         ::testing::Values(RhoMethod::standard, RhoMethod::fast));

TEST(RhoPairs, EqualEndsGiveOneKappaInTheStandardMethod) {
    Engine64 engine(5);
    // linspace repeats the value when both ends are equal. The floor for 0.5 at base rate 0.2 is
    // about 0.467, so the precision 0.9 passes each time.
    for (const auto& [kappa, precision] :
         generate_kps(ranges(0.5, 0.5, 0.9, 0.9, 50), 0.2,
                      rho_method_policy(RhoMethod::standard), engine)) {
        ASSERT_EQ(kappa, 0.5);
        ASSERT_EQ(precision, 0.9);
    }
}

TEST(RhoPairs, EqualEndsLeaveAFastGridEmpty) {
    // Equal ends make the step 0 and a NaN end makes it NaN, and step_sequence then returns
    // nothing. The error is an invalid_argument, distinct from the runtime_error for ranges that
    // have grids but no valid pair.
    for (const RhoParams& p : {ranges(0.5, 0.5, 0.6, 1.0, 5), ranges(0.4, 0.9, 0.9, 0.9, 5),
                               ranges(0.4, 0.9, kNaN, 1.0, 5)}) {
        Engine64 engine(6);
        try {
            generate_kps(p, 0.2, rho_method_policy(RhoMethod::fast), engine);
            ADD_FAILURE();
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "generate_kps: empty kappa or precision range");
        }
    }
}

// A kappa of exactly 1 has the floor 1: its attempts are redrawn, never kept.
TEST(RhoPairs, KappaOneIsNeverKept) {
    Engine64 engine(7);
    // The floor for 0.5 is about 0.467, below the whole grid, so this kappa can be paired with any
    // precision, while 1.0 would need a precision above 1.
    const std::vector<double> kappas{0.5, 1.0};
    const PrecisionGrid grid = make_precision_grid(linspace(10000, 0.6, 1.0));
    for (int i = 0; i < 500; ++i) {
        ASSERT_EQ(
            draw_kp_pair(kappas, grid, 0.2, rho_method_policy(RhoMethod::standard), engine).kappa,
            0.5);
    }
}

}  // namespace
}  // namespace velmara

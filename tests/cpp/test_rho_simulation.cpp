/*
 * Follows a simulated kappa from its targets to its score, for the standard and the fast method.
 * Precision, recall and base rate become whole code set counts, a test set is drawn from those
 * counts, and its cells yield a kappa. The standard drawing is compared draw for draw with a plain
 * reference running on an equally seeded engine, while the fast one is held to totals, failure
 * messages and the number of unit draws. Tests of behaviour common to both methods run once per
 * method through its policy; where the methods differ, the expected values are listed side by
 * side.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "plain_rho.h"
#include "print_records.h"
#include "rho/simulation.h"

namespace velmara {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
const std::string kSampleMessage =
    "cannot take a sample larger than the population when 'replace = FALSE'";
const std::string kRandiMessage =
    "randi(): incorrect distribution parameters; a must be less than b";
const std::string kCodeSetMessage =
    "code_set_counts: the kappa and precision targets give no valid code set";

// These are references bound before main runs, so rho_method_policy must work during static
// initialization and return an object that outlives the tests.
const RhoMethodPolicy& kStandard = rho_method_policy(RhoMethod::standard);
const RhoMethodPolicy& kFast = rho_method_policy(RhoMethod::fast);

// A test run once per method, with the method's policy at hand.
class ByMethod : public ::testing::TestWithParam<RhoMethod> {
protected:
    const RhoMethodPolicy& method() const { return rho_method_policy(GetParam()); }
};

// The first rater marks the items in tp and fn; those in fp and tn are its negatives.
double positives(const ConfusionMatrix& c) { return c.tp + c.fn; }
double total(const ConfusionMatrix& c) { return c.tp + c.fp + c.fn + c.tn; }

struct PositivesCase {
    std::int32_t n;
    double baserate;
    double standard, fast;
};

class RhoCodeSetPositives : public ::testing::TestWithParam<PositivesCase> {};

// The first rater's positives: halves to even in the standard method, away
// from zero in the fast method, and never fewer than one.
TEST_P(RhoCodeSetPositives, ByMethod) {
    const auto [n, baserate, standard, fast] = GetParam();
    EXPECT_EQ(positives(code_set_counts(n, 0.8, 0.5, baserate, kStandard)), standard);
    EXPECT_EQ(positives(code_set_counts(n, 0.8, 0.5, baserate, kFast)), fast);
}

// 10 * 0.25 = 2.5 separates the methods, giving 2 and 3, while 10 * 0.35 = 3.5 gives 4 under both
// rules. The small or zero base rates show the minimum of one positive: 500 * 0.0 is 0 and is
// raised to 1.
INSTANTIATE_TEST_SUITE_P(Cases, RhoCodeSetPositives,
                         ::testing::Values(PositivesCase{10000, 0.2, 2000, 2000},
                                           PositivesCase{10, 0.25, 2, 3},
                                           PositivesCase{10, 0.35, 4, 4},
                                           PositivesCase{10000, 0.00005, 1, 1},
                                           PositivesCase{500, 0.0, 1, 1},
                                           PositivesCase{1, 0.3, 1, 1},
                                           PositivesCase{7, 1.0, 7, 7}));

class RhoCodeSet : public ByMethod {};

// The cells are listed as tp, fp, fn, tn. The last two follow by subtraction: 2000 - 1200 = 800
// and 8000 - 400 = 7600.
TEST_P(RhoCodeSet, ExampleCounts) {
    // P = 2000, TP = round(0.6 * 2000) = 1200, FP = round(0.25 * 1200 / 0.75) = 400.
    EXPECT_EQ(code_set_counts(10000, 0.75, 0.6, 0.2, method()),
              (ConfusionMatrix{1200, 400, 800, 7600}));
}

TEST_P(RhoCodeSet, BaserateOneHasNoNegatives) {
    // All 100 items are positives and 50 of them true positives. Precision 0.7 alone would ask for
    // about 0.3 * 50 / 0.7 = 21 false positives, but there are no negatives to supply them, so fp
    // has to stay 0.
    const ConfusionMatrix c = code_set_counts(100, 0.7, 0.5, 1.0, method());
    EXPECT_EQ(c.fp, 0);
    EXPECT_EQ(c.tn, 0);
    EXPECT_EQ(c.tp + c.fn, 100);
}

// Over random targets with kappa <= 1 and precision above the floor: whole
// counts that sum to n, at least one positive and one true positive, and a
// false positive whenever there is a negative.
TEST_P(RhoCodeSet, InvariantsOverRandomTargets) {
    Engine64 engine(31);
    for (int trial = 0; trial < 20000; ++trial) {
        // Odd trials use at most 100 items, where rounding and the minimum of one matter most;
        // even trials go up to 100 million.
        const auto n = static_cast<std::int32_t>(1 + draw_index(engine, trial % 2 ? 100 : 100000000));
        const double baserate = draw_unit(engine) * 0.99;
        const double kappa = draw_unit(engine);
        const double floor = precision_floor(kappa, baserate);
        const double precision = floor + (1 - floor) * draw_unit(engine);
        // Rounding can land the precision on the floor itself. Written as a negation, the test
        // also skips a NaN, which a plain precision <= floor would let through.
        if (!(precision > floor)) continue;
        const ConfusionMatrix c = code_set_counts(
            n, precision, recall_from_kappa(kappa, baserate, precision), baserate, method());
        for (const double v : {c.tp, c.fp, c.fn, c.tn}) ASSERT_TRUE(v >= 0 && v == std::floor(v));
        ASSERT_EQ(total(c), n);
        ASSERT_GE(c.tp, 1);
        // A small set can lack negatives altogether: with n = 1 the one required positive uses up
        // the only item.
        if (c.fp + c.tn > 0) {
            ASSERT_GE(c.fp, 1);
        }
    }
}

struct BadTargets {
    std::int32_t n;
    double precision, recall, baserate;
};

class RhoCodeSetRejects
    : public ::testing::TestWithParam<std::tuple<RhoMethod, BadTargets>> {};

// Recalls above 1, infinite or NaN (kappas above 1 give them) and code sets
// without items have no counts to convert.
TEST_P(RhoCodeSetRejects, WithTheCodeSetMessage) {
    const auto& [method, t] = GetParam();
    try {
        code_set_counts(t.n, t.precision, t.recall, t.baserate, rho_method_policy(method));
        ADD_FAILURE();
    } catch (const std::invalid_argument& e) {
        EXPECT_EQ(e.what(), kCodeSetMessage);
    }
}

// Each case runs under both methods. Recall 1.5 at base rate 0.2 would need 30 true positives out
// of 20 positives, and base rate 1.5 would need 150 positives out of 100 items. Recall 1e300 gives
// a count far outside any integer type, so it must be caught before a conversion to integer.
INSTANTIATE_TEST_SUITE_P(
    Cases, RhoCodeSetRejects,
    ::testing::Combine(::testing::Values(RhoMethod::standard, RhoMethod::fast),
                       ::testing::Values(BadTargets{100, 0.8, 1.5, 0.2},
                                         BadTargets{100, 0.8, kInf, 0.2},
                                         BadTargets{100, 0.8, kNaN, 0.2},
                                         BadTargets{2147483647, 0.8, 1e300, 0.5},
                                         BadTargets{100, 0.8, 0.5, kNaN},
                                         BadTargets{100, 0.8, 0.5, 1.5},
                                         BadTargets{0, 0.8, 0.5, 0.2},
                                         BadTargets{-10, 0.8, 0.5, 0.2})));

// A kappa range end above 1 passes the checks: the floor of kappa 2 is
// -inf, so every precision passes it, and its recall is far above 1.
TEST_P(RhoCodeSet, KappaTwoHasNoCodeSet) {
    EXPECT_EQ(precision_floor(2.0, 0.2), -kInf);
    const double recall = recall_from_kappa(2.0, 0.2, 0.8);
    EXPECT_GT(recall, 1e15);
    EXPECT_THROW(code_set_counts(10000, 0.8, recall, 0.2, method()), std::invalid_argument);
}

INSTANTIATE_TEST_SUITE_P(Methods, RhoCodeSet,
                         ::testing::Values(RhoMethod::standard, RhoMethod::fast));

// Returns the message of the exception, or an empty string when the call succeeds. An empty
// expected text therefore means that no error may occur. Anything not derived from std::exception
// passes through.
std::string error_of(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

// The bounds-based second stage equals the list of unmarked items over a
// pooled sample, draw for draw, for small and large code sets, inflations
// from negative to above 1 and test sets up to and beyond the code set.
TEST(RhoStandardTestSet, EqualsPlainMarkedItems) {
    Engine64 settings(41);
    // Nine values, picked by trial % 9, so this modulus has to change together with the list.
    const double inflations[] = {0.0, 0.1, 0.3, 0.5, 0.99, 1.0, 1.5, -0.5, kNaN};
    for (int trial = 0; trial < 2000; ++trial) {
        const std::uint64_t n = 1 + draw_index(settings, trial % 4 ? 300 : 20000);
        const double baserate = draw_unit(settings);
        const double kappa = 0.9 * draw_unit(settings);
        const double floor = precision_floor(kappa, baserate);
        const double precision = floor + (1 - floor) * draw_unit(settings);
        if (!(precision > floor)) continue;
        const ConfusionMatrix counts =
            code_set_counts(static_cast<std::int32_t>(n), precision,
                            recall_from_kappa(kappa, baserate, precision), baserate, kStandard);
        // Gives 0 to n + 2, so the length can exceed the code set by one or two. Every 50th trial
        // subtracts 1, which turns a drawn 0 into the negative length -1.
        const auto a = static_cast<std::int32_t>(draw_index(settings, n + 3)) - (trial % 50 == 0);
        const double inflation = inflations[trial % 9];
        Engine64 e1(trial), e2(trial);
        ConfusionMatrix got{}, want{};
        const std::string got_error = error_of(
            [&] { got = standard_test_set(counts, a, inflation, e1); });
        const std::string want_error =
            error_of([&] { want = plain::standard_test_set(counts, a, inflation, e2); });
        // Messages and engines are compared before the skip below, so a failing call must also
        // have used the same draws as the reference. The counts are compared only on success,
        // since a throwing call assigns nothing to them.
        ASSERT_EQ(got_error, want_error) << n << " " << a << " " << inflation;
        ASSERT_EQ(e1, e2);
        if (!got_error.empty()) continue;
        ASSERT_EQ(got, want);
    }
}

TEST(RhoStandardTestSet, LargeCodeSetsEqualPlainMarkedItems) {
    // Four million items are still few enough for the reference to list one by one, so exact
    // equality can be tested at this size.
    const ConfusionMatrix counts = code_set_counts(4000000, 0.8, 0.7, 0.2, kStandard);
    for (const double inflation : {0.0, 0.3}) {
        Engine64 e1(5), e2(5);
        const ConfusionMatrix got = standard_test_set(counts, 800, inflation, e1);
        const ConfusionMatrix want = plain::standard_test_set(counts, 800, inflation, e2);
        EXPECT_EQ(got, want);
        EXPECT_EQ(e1, e2);
    }
}

TEST(RhoStandardTestSet, HundredMillionItemsWithoutAPool) {
    const ConfusionMatrix counts = code_set_counts(100000000, 0.8, 0.7, 0.2, kStandard);
    Engine64 engine(6);
    const ConfusionMatrix test = standard_test_set(counts, 800, 0.3, engine);
    EXPECT_EQ(total(test), 800);
    // The inflated share guarantees 0.3 * 800 = 240 positives. The second stage may add more, so
    // this is a lower bound and not an exact count.
    EXPECT_GE(positives(test), 240);
}

const ConfusionMatrix kCodeSet{12, 5, 8, 75};  // 20 positives of 100 items

class RhoTestSet : public ByMethod {};

// The share is ceil(20 * 0.5) = 10 positives, and the other 10 items come from whatever is left.
// Items are drawn without replacement, so no cell of the test set may exceed the same cell of the
// code set.
TEST_P(RhoTestSet, InflatedShareComesFromThePositives) {
    for (std::uint64_t seed = 0; seed < 300; ++seed) {
        Engine64 engine(seed);
        const ConfusionMatrix test = method().draw_test_set(kCodeSet, 20, 0.5, engine);
        ASSERT_EQ(total(test), 20);
        ASSERT_GE(positives(test), 10);
        ASSERT_TRUE(test.tp <= 12 && test.fp <= 5 && test.fn <= 8 && test.tn <= 75);
    }
}

// Ten items come from the positives and the remaining 90 are all that is left, so the outcome is
// the same whatever the engine draws.
TEST_P(RhoTestSet, WholeCodeSetIsTheTestSet) {
    Engine64 engine(1);
    EXPECT_EQ(method().draw_test_set(kCodeSet, 100, 0.1, engine), kCodeSet);
}

// The two strings hold the expected message of each method, with an empty one where the call must
// succeed.
struct FailureCase {
    std::int32_t length;
    double inflation;
    std::string standard, fast;
};

class RhoTestSetFailures
    : public ::testing::TestWithParam<FailureCase> {};

TEST_P(RhoTestSetFailures, ByMethod) {
    const FailureCase& c = GetParam();
    // Each method gets its own engine, so a failure in the first call cannot shift the draws of
    // the second.
    Engine64 e1(2), e2(2);
    EXPECT_EQ(error_of([&] { standard_test_set(kCodeSet, c.length, c.inflation, e1); }),
              c.standard);
    EXPECT_EQ(error_of([&] { fast_test_set(kCodeSet, c.length, c.inflation, e2); }),
              c.fast);
}

// Length 101 is one more than the code set holds, and 30 * 0.7 = 21 is one more than its 20
// positives. For the 32-bit cases, 1000 * 1e10 = 1e13 is the share itself, while 2147483647 *
// -1e-9 rounds up to -2 and leaves 2147483649 items for the second stage. Both must be handled in
// a wider type.
INSTANTIATE_TEST_SUITE_P(
    Cases, RhoTestSetFailures,
    ::testing::Values(
        FailureCase{101, 0.0, kSampleMessage, kRandiMessage},
        FailureCase{101, kNaN, kSampleMessage, kRandiMessage},
        FailureCase{30, 0.7, "Not enough positives in first rater to inflate to this level",
                    kRandiMessage},
        // 1.5 * 12 = 18 <= 20 positives: the fast method takes 18 and stops.
        FailureCase{12, 1.5, kSampleMessage, ""},
        FailureCase{-1, 0.0, kSampleMessage, ""},
        FailureCase{-20, -0.5, kSampleMessage, ""},
        // g beyond 32 bits, and a - g beyond 32 bits.
        FailureCase{1000, 1e10, "Not enough positives in first rater to inflate to this level",
                    kRandiMessage},
        FailureCase{2147483647, -1e-9, kSampleMessage, kRandiMessage},
        FailureCase{5, kInf, "Not enough positives in first rater to inflate to this level",
                    kRandiMessage}));

TEST(RhoFastTestSet, InflationAboveOneTakesOnlyPositives) {
    Engine64 engine(3);
    // The share of 18 is already larger than the length of 12, so the second stage would get -6
    // items and draws none. The test set is then longer than asked for, which the fast method
    // accepts.
    const ConfusionMatrix test = fast_test_set(kCodeSet, 12, 1.5, engine);
    EXPECT_EQ(positives(test), 18);
    EXPECT_EQ(test.fp + test.tn, 0);
}

TEST(RhoFastTestSet, NegativeInflationDrawsMoreThanTheLength) {
    Engine64 engine(4);
    // g = ceil(20 * -0.25) = -5, so the second stage draws 25 items.
    EXPECT_EQ(total(fast_test_set(kCodeSet, 20, -0.25, engine)), 25);
}

TEST(RhoFastTestSet, NaNShareIsNoShare) {
    Engine64 e1(5), e2(5);
    const ConfusionMatrix a = fast_test_set(kCodeSet, 40, kNaN, e1);
    const ConfusionMatrix b = fast_test_set(kCodeSet, 40, 0.0, e2);
    EXPECT_EQ(a, b);
    // Equal engines show that a NaN share costs no draws of its own, beyond giving the same counts
    // as inflation 0.
    EXPECT_EQ(e1, e2);
}

TEST(RhoFastTestSet, OneUnitDrawPerItem) {
    Engine64 engine(6);
    Engine64 copy = engine;
    fast_test_set(kCodeSet, 30, 0.2, engine);
    // The share takes 6 items and the second stage 24, and the split does not change the cost of
    // one unit draw per item.
    for (int i = 0; i < 30; ++i) draw_unit(copy);
    EXPECT_EQ(engine, copy);
}

INSTANTIATE_TEST_SUITE_P(Methods, RhoTestSet,
                         ::testing::Values(RhoMethod::standard, RhoMethod::fast));

// For the first matrix the observed agreement is 85 / 100 and the agreement by chance 0.45 * 0.5 +
// 0.55 * 0.5 = 0.5, so kappa is 0.35 / 0.5 = 0.7. With all items in one agreeing cell both are 1
// and the quotient is 0 / 0. The NaN is expected to reach the caller.
TEST(RhoPlainKappa, Unguarded) {
    EXPECT_DOUBLE_EQ(plain_kappa({40, 10, 5, 45}), 0.7);
    EXPECT_TRUE(std::isnan(plain_kappa({0, 0, 0, 0})));
    EXPECT_TRUE(std::isnan(plain_kappa({0, 0, 0, 9})));
    EXPECT_TRUE(std::isnan(plain_kappa({9, 0, 0, 0})));
}

// Sets only the two fields these tests vary; the rest keep the defaults of RhoParams.
RhoParams simulation_params(std::int32_t ocs_length, std::int32_t replicates) {
    RhoParams p;
    p.ocs_length = ocs_length;
    p.replicates = replicates;
    return p;
}

// A test set of length 0 separates the scoring rules: the standard method counts it as perfect
// agreement, while the fast method passes on the NaN. That needs isnan, since NaN equals nothing,
// not even itself.
TEST(RhoSimulateKappas, EmptyTestSetsScoreByMethod) {
    const std::vector<KappaPrecisionPair> pairs(5, KappaPrecisionPair{0.6, 0.9});
    Engine64 engine(7);
    for (const double k :
         simulate_kappas(pairs, simulation_params(1000, 5), 0, 0.2, kStandard, engine)) {
        EXPECT_EQ(k, 1.0);
    }
    for (const double k :
         simulate_kappas(pairs, simulation_params(1000, 5), 0, 0.2, kFast, engine)) {
        EXPECT_TRUE(std::isnan(k));
    }
}

// The result length is the smaller of pairs and replicates: 6 pairs with 4 replicates give 4, with
// 9 they give 6. A negative number of replicates gives an empty result, so it must not be
// converted to an unsigned size first.
TEST(RhoSimulateKappas, OneKappaPerPairUpToTheReplicates) {
    const std::vector<KappaPrecisionPair> pairs(6, KappaPrecisionPair{0.6, 0.9});
    Engine64 engine(8);
    EXPECT_EQ(simulate_kappas(pairs, simulation_params(1000, 4), 50, 0.2, kStandard, engine).size(),
              4u);
    EXPECT_EQ(simulate_kappas(pairs, simulation_params(1000, 9), 50, 0.2, kFast, engine).size(),
              6u);
    EXPECT_TRUE(
        simulate_kappas(pairs, simulation_params(1000, -1), 50, 0.2, kFast, engine).empty());
}

}  // namespace
}  // namespace velmara

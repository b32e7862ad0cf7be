/*
 * Checks how metrics are looked up by name and how counts are brought to 32-bit integers. One set
 * of metrics, computed once from the counts 40, 10, 5 and 45, serves the lookup tests, which
 * compare each accepted name with its field and each unknown name with the error text. The
 * remaining tests fix the aliases, the order of the bootstrap names, and truncation and midpoints
 * at the ends of the 32-bit range.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>

#include "metrics/counts.h"
#include "metrics/metric_names.h"
#include "metrics/metric_set.h"

namespace velmara {
namespace {

const MetricSet kExample = calculate_metrics(40, 10, 5, 45);

// Pairs a name with a pointer to the member it should read, so one test body can serve the whole
// table.
struct NamedField {
    const char* name;
    double MetricSet::*field;
};

class GetMetricTest : public ::testing::TestWithParam<NamedField> {};

TEST_P(GetMetricTest, ReadsItsField) {
    const NamedField& c = GetParam();
    // Exact equality is right here: the lookup should hand back the stored double, not work it out
    // again.
    EXPECT_EQ(get_metric(kExample, c.name), kExample.*c.field) << c.name;
}

// The metric names also serve as test names, which works because they hold only letters and digits
// and no two are the same.
INSTANTIATE_TEST_SUITE_P(
    EveryNameAndAlias, GetMetricTest,
    ::testing::Values(NamedField{"b1", &MetricSet::baserate},
                      NamedField{"baserate", &MetricSet::baserate},
                      NamedField{"b2", &MetricSet::baserate2},
                      NamedField{"baserate2", &MetricSet::baserate2},
                      NamedField{"precision", &MetricSet::precision},
                      NamedField{"recall", &MetricSet::recall},
                      NamedField{"accuracy", &MetricSet::accuracy},
                      NamedField{"FDR", &MetricSet::fdr}, NamedField{"FOR", &MetricSet::for_rate},
                      NamedField{"kappa", &MetricSet::kappa}, NamedField{"tp", &MetricSet::tp},
                      NamedField{"fp", &MetricSet::fp}, NamedField{"fn", &MetricSet::fn},
                      NamedField{"tn", &MetricSet::tn}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GetMetric, ExampleValues) {
    // Out of a total of 100, these are (40 + 10) / 100, (40 + 5) / 100, 10 / (40 + 10) and 40 /
    // 100. The cells are thus shares of the total, not the counts passed in.
    EXPECT_EQ(get_metric(kExample, "b1"), 0.5);
    EXPECT_EQ(get_metric(kExample, "baserate2"), 0.45);
    EXPECT_EQ(get_metric(kExample, "FDR"), 0.2);
    EXPECT_EQ(get_metric(kExample, "tp"), 0.4);
}

std::string unknown_metric_message(std::string_view name) {
    try {
        get_metric(kExample, name);
    } catch (const std::invalid_argument& e) {
        return e.what();
    }
    // Reached only if nothing was thrown. The text matches no expected message, so a name accepted
    // by mistake fails the comparison.
    return "no error";
}

TEST(GetMetric, UnknownNamesAreQuotedVerbatim) {
    // Names are matched with their case and spaces as given: "FDR" is known but "fdr" is not, and
    // "b1 " is not trimmed to "b1".
    EXPECT_EQ(unknown_metric_message("Kappa"), "get_metric: unknown metric 'Kappa'");
    EXPECT_EQ(unknown_metric_message("fdr"), "get_metric: unknown metric 'fdr'");
    EXPECT_EQ(unknown_metric_message("BASERATE"), "get_metric: unknown metric 'BASERATE'");
    EXPECT_EQ(unknown_metric_message("b1 "), "get_metric: unknown metric 'b1 '");
    EXPECT_EQ(unknown_metric_message(""), "get_metric: unknown metric ''");
}

TEST(CanonicalMetricName, MapsOnlyTheThreeAliases) {
    EXPECT_EQ(canonical_metric_name("baserate"), "b1");
    EXPECT_EQ(canonical_metric_name("baserate2"), "b2");
    // Unlike the other two aliases, this one joins names that get_metric reads from different
    // fields, so the canonical name must not be used to fetch the value of FDR.
    EXPECT_EQ(canonical_metric_name("FDR"), "precision");
    for (const char* unchanged : {"b1", "b2", "precision", "FOR", "kappa", "xyz", "fdr", ""}) {
        EXPECT_EQ(canonical_metric_name(unchanged), unchanged);
    }
}

TEST(BootstrapMetricNames, FixedOrderWithoutAliasesOrCells) {
    const auto& names = bootstrap_metric_names();
    const std::vector<std::string> expected{"b1",       "b2",  "precision", "recall",
                                            "accuracy", "FDR", "FOR",       "kappa"};
    EXPECT_EQ(names, expected);
    // The same object comes back from both calls, not an equal copy.
    EXPECT_EQ(&names, &bootstrap_metric_names());
    for (const auto& name : names) {
        EXPECT_NO_THROW(get_metric(kExample, name));
    }
}

TEST(Counts, TruncateToInt32) {
    // The fraction is dropped before the range is judged, so values up to one beyond either limit
    // still fit. The lowest integer is written as a difference because 2147483648 alone is too
    // large for an int.
    EXPECT_EQ(truncate_to_int32(2147483647.9), 2147483647);
    EXPECT_EQ(truncate_to_int32(-2147483648.9), -2147483647 - 1);
    EXPECT_EQ(truncate_to_int32(-0.9), 0);
    // Here the whole part itself is out of range. No value comes back, which differs from the
    // valid 0 that -0.9 gives above.
    EXPECT_FALSE(truncate_to_int32(2147483648.0));
    EXPECT_FALSE(truncate_to_int32(-2147483649.0));
    EXPECT_FALSE(truncate_to_int32(NAN));
    EXPECT_FALSE(truncate_to_int32(INFINITY));
    EXPECT_THROW(
        {
            try {
                // The inner handler checks the message and throws the exception on, so that the
                // outer check still sees its type.
                truncate_count(NAN, "n_diff2");
            } catch (const std::invalid_argument& e) {
                EXPECT_STREQ(e.what(), "n_diff2: count does not fit a 32-bit integer");
                throw;
            }
        },
        std::invalid_argument);
}

TEST(Counts, MidpointRoundsUpWithoutOverflow) {
    EXPECT_EQ(midpoint_up(0, 1), 1);
    EXPECT_EQ(midpoint_up(-2, 0), -1);
    // Halves go towards positive infinity, not away from zero: -1.5 becomes -1, just as 0.5
    // becomes 1.
    EXPECT_EQ(midpoint_up(-3, 0), -1);
    EXPECT_EQ(midpoint_up(-2, -1), -1);
    // The sum of these two is 4294967293, beyond 32 bits with a sign, so adding them as such
    // before halving would overflow. The next line does the same at the lower end.
    EXPECT_EQ(midpoint_up(2147483646, 2147483647), 2147483647);
    EXPECT_EQ(midpoint_up(-2147483647 - 1, -2147483647), -2147483647);
    EXPECT_EQ(sum64(2147483647, 1), 2147483648LL);
}

}  // namespace
}  // namespace velmara

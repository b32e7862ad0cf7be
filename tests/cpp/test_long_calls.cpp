// Long routines poll the call's monitor as they work: a monitor that asks to
// stop unwinds them, one that never does leaves every result as it is, and
// buffers larger than the memory the process may take are refused before
// they are allocated.

#include <gtest/gtest.h>

#include <cstdint>
#include <cctype>
#include <cstdio>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <sys/resource.h>

#include "bootstrap/bootstrap.h"
#include "bootstrap/p_diff.h"
#include "bootstrap/paired_swap.h"
#include "inference/hypergeometric.h"
#include "inference/kappa_plan.h"
#include "inference/metrics_range.h"
#include "inference/proportion_plan.h"
#include "inference/two_coding_sample_size.h"
#include "rho/rho.h"
#include "runtime/available_memory.h"
#include "runtime/memory_guard.h"
#include "runtime/work_monitor.h"

namespace velmara {
namespace {

// Stops at its stop_at-th poll (never when 0) and records the shares it was shown.
class CountingMonitor final : public WorkMonitor {
public:
    explicit CountingMonitor(int stop_at) : stop_at_(stop_at) {}
    // The share is stored before the comparison, so the size is the number of this poll counted
    // from 1, and a stop_at of 0 never matches. The answer is true at that one poll only: a
    // routine that went on would be told to continue, and the longer list of shares would show it.
    bool should_stop(double share_done) override {
        shares.push_back(share_done);
        return static_cast<int>(shares.size()) == stop_at_;
    }
    std::vector<double> shares;

private:
    int stop_at_;
};

RhoParams rho_params(std::int32_t replicates, RhoMethod method) {
    RhoParams params;
    params.replicates = replicates;
    params.scs_kappa_threshold = 0.65;
    params.method = method;
    return params;
}

// Serves as the widest search range for the planners, and as a size too large for most memories in
// the guard tests.
constexpr std::int32_t kMostItems = std::numeric_limits<std::int32_t>::max();

// A routine with its arguments bound. The result is turned into text so that routines with
// different result types can share the same tests and be compared with one equality.
struct LongCall {
    const char* name;
    std::function<std::string()> run;  // the result, printed exactly
};

// GoogleTest finds this by argument-dependent lookup and shows the name in its messages in place
// of the raw bytes of the struct.
void PrintTo(const LongCall& call, std::ostream* out) { *out << call.name; }

// Hexadecimal floating point loses no bits, so two finite results give the same text only if they
// are the same double. A rounded decimal form could hide a difference in the last place. The
// longest such text is about 25 characters, well within the buffer.
std::string exact(double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%a", value);
    return text;
}

std::string exact(const ValueInterval& v) {
    return exact(v.lower) + " " + exact(v.mean) + " " + exact(v.upper);
}

std::string exact(const SamplePlan& plan) {
    return std::to_string(plan.n) + " " + exact(plan.power) + " " + exact(plan.cost);
}

// Joins the statistics in the order they are stored, so a change of order counts as a difference
// too.
std::string exact(const BootstrapResult& result) {
    std::string text;
    for (const BootstrapStat& stat : result.stats) {
        text += stat.metric + " " + exact(stat.se) + " " + exact(stat.ci_lo) + " " +
                exact(stat.ci_hi) + "\n";
    }
    return text;
}

std::string exact(const SwapTest& test) {
    return exact(test.pvalue) + " " + std::to_string(test.exact) + " " +
           std::to_string(test.n_draws);
}

std::string exact(const std::vector<MetricRange>& rows) {
    std::string text;
    for (const MetricRange& row : rows) {
        text += row.metric + " " + exact(row.lower) + " " + exact(row.mean) + " " +
                exact(row.upper) + "\n";
    }
    return text;
}

// Each runs for many polling intervals.
const std::vector<LongCall>& long_calls() {
    // Built at the first call and kept for the whole run. The suite below asks for the list while
    // static objects are still being set up, and a local static is sure to be ready then, whatever
    // the order.
    static const std::vector<LongCall> calls{
        {"bootstrap with replacement",
         [] { return exact(bootstrap_metrics({40, 10, 5, 45}, 20000, {}, 0, 2000, 0.95)); }},
        {"bootstrap from a rescaled population",
         [] { return exact(bootstrap_metrics({40, 10, 5, 45}, 100, {}, 200000, 200, 0.95)); }},
        {"bootstrap without replacement",
         [] { return exact(bootstrap_metrics({4e4, 1e4, 5e3, 4.5e4}, 1000, {}, -1, 500, 0.95)); }},
        {"p_diff",
         [] {
             return exact(p_diff({40, 10, 5, 45}, {35, 15, 10, 40}, 0, "accuracy", 400000, 40, 0.05));
         }},
        {"rho standard", [] { return exact(rho(0.8, 0.2, 80, rho_params(20000, RhoMethod::standard), 7)); }},
        {"rho fast", [] { return exact(rho(0.8, 0.2, 80, rho_params(200000, RhoMethod::fast), 7)); }},
        {"phyper", [] { return exact(phyper(1000000000, 1000000000, 1000000000, 1000000000)); }},
        {"hyper_range", [] { return exact(hyper_range(50000000, 100000000, 1000000000, 0.05)); }},
        // The planners' searches settle most comparisons from the short tail
        // of errors: these are long for their wide spreads, whose last
        // comparisons and power need long sums.
        {"ps_proportion",
         [] { return exact(ps_proportion(0.5, 0.50001, kMostItems, 100000000, 0.05)); }},
        {"ps_est_proportion",
         [] { return exact(ps_est_proportion(500000000, kMostItems, 250000000, 0.05)); }},
        {"ps_kappa",
         [] { return exact(ps_kappa(0.8, 0.5, 0.90001, kMostItems, 20000000, 0.05)); }},
        {"ps_est_kappa",
         [] { return exact(ps_est_kappa(1000000000, 0.5, kMostItems, 100000000, 0.05)); }},
        {"metrics_range",
         [] { return exact(metrics_range(4e7, 4e7, 5e7, 5e7, 1000000000, 0.5, 0.05)); }},
        {"paired swap test, summed",  // 1001 x 1001 swap counts, kappa (index 7)
         [] { return exact(paired_swap_test("t", {9, 3, 500, 500, 500, 500, 4, 20}, 7, 1, 0)); }},
        {"paired swap test, drawn",
         [] {
             return exact(paired_swap_test("t", {9, 3, 5000, 5000, 5000, 5000, 4, 20}, 2, 2000000, 3));
         }},
        {"n_diff2",
         [] {
             return std::to_string(
                 n_diff2({40, 10, 5, 45}, {39, 11, 5, 45}, "accuracy", 1000000000, 0.1, 0.05));
         }},
    };
    return calls;
}

// Adds nothing to the base class: each test takes its routine from GetParam().
class LongCalls : public testing::TestWithParam<LongCall> {};

TEST_P(LongCalls, StopWhenTheMonitorAsks) {
    // The first poll stops a routine as early as a monitor can. The third stops it after it has
    // resumed twice, when more of its work and buffers are in place.
    for (const int stop_at : {1, 3}) {
        CountingMonitor monitor(stop_at);
        {
            // The scope ends before the count is checked, so the monitor is no longer installed
            // when the next one is made.
            const MonitorScope scope(monitor);
            EXPECT_THROW(GetParam().run(), Interrupted) << "stopping at poll " << stop_at;
        }
        // An equal count means that the routine did not poll again after it was told to stop,
        // neither on the way out nor in a later stage that carried on regardless.
        EXPECT_EQ(monitor.shares.size(), static_cast<std::size_t>(stop_at));
    }
}

TEST_P(LongCalls, GiveTheSameResultWhenPolled) {
    // The reference runs with no monitor installed by this test. The second run makes the same
    // call with the same seed, so a poll that used up a random draw or changed the order of a sum
    // would show as different text.
    const std::string unmonitored = GetParam().run();
    CountingMonitor monitor(0);
    std::string monitored;
    {
        const MonitorScope scope(monitor);
        monitored = GetParam().run();
    }
    EXPECT_EQ(monitored, unmonitored);
    // Three polls are also what the stopping test needs: with fewer, its monitor for the third
    // poll would never ask to stop and nothing would be thrown.
    EXPECT_GE(monitor.shares.size(), 3u);
    for (std::size_t i = 0; i < monitor.shares.size(); ++i) {
        EXPECT_GE(monitor.shares[i], 0.0);
        EXPECT_LE(monitor.shares[i], 1.0);
        if (i > 0) {
            // Shares may repeat but not fall. A routine with several stages must therefore give
            // each its own part of the range, or a new stage would start again from 0.
            EXPECT_GE(monitor.shares[i], monitor.shares[i - 1]);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Routines, LongCalls, testing::ValuesIn(long_calls()),
                         [](const testing::TestParamInfo<LongCall>& info) {
                             // Turns the readable name into one GoogleTest accepts, so "rho fast"
                             // becomes rho_fast. The names must still differ after this, as two
                             // equal test names in a suite are refused.
                             std::string name = info.param.name;
                             for (char& c : name) {
                                 // isalnum is undefined for negative values, which a plain char
                                 // can hold, hence the cast.
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             }
                             return name;
                         });

TEST(Progress, SpansShareTheWorkOfTheirCall) {
    CountingMonitor monitor(0);
    const MonitorScope scope(monitor);
    {
        // Spans nest by scaling: this one maps its own 0 to 1 onto 0.5 to 1.0, and the one inside
        // maps onto the upper half of that, 0.75 to 1.0. Half of the inner span is therefore 0.75
        // + 0.5 * 0.25 = 0.875 of the call.
        const ProgressSpan second_half(0.5, 1.0);
        {
            const ProgressSpan last_quarter(0.5, 1.0);
            report_progress(0.5);
            EXPECT_DOUBLE_EQ(detail::current_call.share_done, 0.875);
        }
        // Leaving the inner span marks its part as done, up to its end at 1.0, although only half
        // was reported.
        EXPECT_DOUBLE_EQ(detail::current_call.share_done, 1.0);
        // The outer span is in force again, so 0.0 now means its start at 0.5. The stored share
        // follows the report even when that takes it back.
        report_progress(0.0);
        EXPECT_DOUBLE_EQ(detail::current_call.share_done, 0.5);
    }
}

TEST(Progress, AScopeRestoresTheMonitorBefore) {
    CountingMonitor outer(0);
    CountingMonitor inner(0);
    const MonitorScope outer_scope(outer);
    {
        const MonitorScope inner_scope(inner);
        // One unit more than the work between polls, so that this single charge is enough to cause
        // a poll, whichever monitor is installed.
        charge_work(kWorkBetweenPolls + 1);
    }
    charge_work(kWorkBetweenPolls + 1);
    // One poll each: the inner monitor took the first charge alone, and the outer one was back in
    // place for the second.
    EXPECT_EQ(inner.shares.size(), 1u);
    EXPECT_EQ(outer.shares.size(), 1u);
}

// A message "<prefix> needs <x> GB, more than the <y> GB available" with x > y
// (either size in MB below a gigabyte).
void expect_refused(const std::function<void()>& call, const std::string& prefix) {
    // The message is needed as well as the type, so the exception is caught by hand. One of
    // another type leaves this function and fails the test that called it.
    try {
        call();
        ADD_FAILURE() << "no MemoryNeedTooLarge";
    } catch (const MemoryNeedTooLarge& error) {
        const std::string message = error.what();
        // Must come before the parsing, which starts prefix.size() characters into the message. In
        // a shorter message that would lie past the end.
        ASSERT_EQ(message.substr(0, prefix.size()), prefix) << message;
        double needed = 0;
        double available = 0;
        char needed_unit = 0;
        char available_unit = 0;
        char end = 0;
        // Four values are two sizes and the first letters of their units. The last %c is there to
        // fail: a fifth value would mean that something follows the word "available".
        ASSERT_EQ(std::sscanf(message.c_str() + prefix.size(),
                              " needs %lf %cB, more than the %lf %cB available%c", &needed,
                              &needed_unit, &available, &available_unit, &end),
                  4)
            << message;
        // Brings both sizes to bytes before they are compared, since the two may be given in
        // different units: 900 MB is less than 1 GB though its number is larger.
        const auto bytes = [](double size, char unit) { return size * (unit == 'G' ? 1e9 : 1e6); };
        EXPECT_GT(bytes(needed, needed_unit), bytes(available, available_unit)) << message;
    }
}

TEST(MemoryGuard, NamesRoutineArgumentAndSizes) {
    // Available memory can change from one call to the next. Asking for twice and for half of it
    // leaves a wide margin on both sides.
    const double twice = 2 * available_memory_bytes();
    expect_refused([&] { check_memory_need("f", "n", 12, twice); }, "f: n of 12");
    EXPECT_NO_THROW(check_memory_need("f", "n", 12, available_memory_bytes() / 2));
}

// What the process uses of a resource, in bytes: a "<key> <n> kB" line of /proc/self/status.
double used_bytes(const char* key) {
    // The key is itself a sscanf pattern with one %lf, such as "VmSize: %lf kB", and matches only
    // a line that begins with its text. The result is 0 if the file cannot be opened or no line
    // matches.
    FILE* file = std::fopen("/proc/self/status", "r");
    char line[256];
    double kilobytes = 0;
    while (file != nullptr && std::fgets(line, sizeof line, file) != nullptr) {
        if (std::sscanf(line, key, &kilobytes) == 1) break;
    }
    if (file != nullptr) std::fclose(file);
    return kilobytes * 1024;
}

// Sets the soft limit of a resource to the use now plus some room, for the
// life of the object.
class SoftLimit {
public:
    // Only the soft limit is lowered. The hard limit stays as it was, so the destructor may raise
    // the soft one again without special rights.
    SoftLimit(int resource, const char* key, double room) : resource_(resource) {
        getrlimit(resource_, &saved_);
        rlimit lowered = saved_;
        lowered.rlim_cur = static_cast<rlim_t>(used_bytes(key) + room);
        setrlimit(resource_, &lowered);
    }
    ~SoftLimit() { setrlimit(resource_, &saved_); }

private:
    int resource_;
    rlimit saved_{};
};

// With a finite hard limit, the use now plus the room might lie above it, and setrlimit would then
// refuse the new soft limit. The tests that lower limits are skipped in that case.
bool limits_can_be_lowered() {
    rlimit limit{};
    return getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_max == RLIM_INFINITY &&
           getrlimit(RLIMIT_DATA, &limit) == 0 && limit.rlim_max == RLIM_INFINITY;
}

TEST(MemoryGuard, LeavesTheProcessWhatItsLimitsLeave) {
    if (!limits_can_be_lowered()) GTEST_SKIP() << "a hard limit is set";
    constexpr double gigabyte = 1 << 30;
    for (const auto& [resource, key] : {std::pair{RLIMIT_AS, "VmSize: %lf kB"},
                                        std::pair{RLIMIT_DATA, "VmData: %lf kB"}}) {
        // Declared inside the loop, so the limit on one resource is lifted before the other is set
        // and each is tested by itself.
        const SoftLimit limit(resource, key, gigabyte);
        const double room = available_memory_bytes();
        // The use was measured just before the limit was set. What the process takes after that
        // comes out of the gigabyte, so a little less is accepted but no more.
        EXPECT_GT(room, 0.9 * gigabyte);
        EXPECT_LE(room, gigabyte);
        expect_refused([] { check_memory_need("f", "n", 12, 1.5 * gigabyte); }, "f: n of 12");
        EXPECT_NO_THROW(check_memory_need("f", "n", 12, 0.5 * gigabyte));
    }
}

TEST(MemoryGuard, SmallRequestsPassUnchecked) {
    if (!limits_can_be_lowered()) GTEST_SKIP() << "a hard limit is set";
    // Room for half the unchecked size: a request below it passes, one of it does not.
    const SoftLimit limit(RLIMIT_AS, "VmSize: %lf kB", kUncheckedBytes / 2);
    EXPECT_NO_THROW(check_memory_need("f", "n", 12, kUncheckedBytes * 0.99));
    expect_refused([] { check_memory_need("f", "n", 12, kUncheckedBytes); }, "f: n of 12");
}

TEST(MemoryGuard, RefusesBootstrapsAndRhoLargerThanTheMemory) {
    constexpr std::int32_t most = kMostItems;
    // Starting with 8.0 keeps the product in floating point, as 8 * most would overflow an int. It
    // comes to 64 * 2147483647, about 137 GB. On a machine with that much free the calls might
    // really run, so the test is skipped.
    if (8.0 * 8 * most <= available_memory_bytes()) GTEST_SKIP() << "the memory holds them";
    expect_refused([] { bootstrap_metrics({40, 10, 5, 45}, 100, {}, 0, most, 0.95); },
                   "bootstrap_metrics: n_bootstrap of 2147483647");
    expect_refused([] { rho(0.8, 0.2, 80, rho_params(most, RhoMethod::standard), 7); },
                   "rho: replicates of 2147483647");
    // Ten replicates are few, so this refusal has to come from the length of the code sets and the
    // test set. The message accordingly names test_set_length and not replicates.
    RhoParams huge_code_sets = rho_params(10, RhoMethod::standard);
    huge_code_sets.ocs_length = most;
    expect_refused([&] { rho(0.8, 0.2, most, huge_code_sets, 7); },
                   "rho: test_set_length of 2147483647");
}

}  // namespace
}  // namespace velmara

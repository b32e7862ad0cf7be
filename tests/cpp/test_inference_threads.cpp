/*
 * Checks that the number of threads changes neither a result nor an error, and that the thread
 * limits and worker threads underneath keep their rules. Long phyper sums and hyper_range
 * intervals must match a plain reference bit for bit, and n_diff2 must give the same outcome as on
 * one thread. The limit set by set_num_threads is shared by the whole process, so tests that
 * change it use a fixture that puts it back. WorkerThreads is tested on its own, both through run,
 * which returns when the work is over, and through start followed by wait_for, finish or cancel.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <mutex>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "inference/hypergeometric.h"
#include "inference/internal.h"
#include "inference/two_coding_sample_size.h"
#include "plain_inference.h"
#include "runtime/thread_count.h"
#include "runtime/worker_threads.h"

namespace velmara {
namespace {

constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
// One thread gives the serial case. A machine with fewer than 8 hardware threads runs the last
// case with fewer, since num_threads() is capped.
constexpr int kThreadCounts[] = {1, 2, 8};

// Equality of bits catches a sum whose terms were added in another order and so rounded
// differently in the last place.
std::uint64_t bits(double value) { return std::bit_cast<std::uint64_t>(value); }

// Restores the thread count when a test ends.
class ThreadCountTest : public ::testing::Test {
protected:
    // GoogleTest also calls this after a failed ASSERT has left the test body early, so a low
    // limit does not leak into the next test.
    void TearDown() override { set_num_threads(kMaxThreads); }
};

// A limit below 1 is an error, but one that is too high is accepted and capped.
// hardware_concurrency() may return 0 when the count is unknown, hence the floor of 1. On a
// machine with one hardware thread a limit of 2 still yields 1, so the last check uses min(2,
// most).
TEST_F(ThreadCountTest, LimitAndCap) {
    EXPECT_THROW(set_num_threads(0), std::invalid_argument);
    EXPECT_THROW(set_num_threads(-1), std::invalid_argument);
    set_num_threads(kMax);
    const int most = num_threads();
    EXPECT_GE(most, 1);
    EXPECT_LE(most, kMaxThreads);
    EXPECT_LE(most, static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
    set_num_threads(1);
    EXPECT_EQ(num_threads(), 1);
    set_num_threads(2);
    EXPECT_EQ(num_threads(), std::min(2, most));
}

// ThreadLimitScope can only lower the limit, and only for the thread that creates it, until the
// scope ends. A new std::thread does not inherit it.
TEST_F(ThreadCountTest, ALimitOfThisThreadOnly) {
    set_num_threads(kMaxThreads);
    const int most = num_threads();
    {
        const ThreadLimitScope limit(1);
        EXPECT_EQ(num_threads(), 1);
        int elsewhere = 0;
        // The join comes before the read of elsewhere, so the plain int needs no lock.
        std::thread([&] { elsewhere = num_threads(); }).join();
        EXPECT_EQ(elsewhere, most);
        {
            const ThreadLimitScope wider(kMaxThreads);  // never above the enclosing limit
            EXPECT_EQ(num_threads(), 1);
        }
        // Raising the process-wide limit does not lift the limit of an enclosing scope.
        set_num_threads(kMaxThreads);
        EXPECT_EQ(num_threads(), 1);
    }
    EXPECT_EQ(num_threads(), most);
    // A limit of 0 means that the scope adds no limit.
    const ThreadLimitScope none(0);
    EXPECT_EQ(num_threads(), most);
}

// A caller must be ready for a null get(): it means one thread was asked for, or the workers are
// already lent out. They come back when the SharedWorkers object is destroyed, which is why each
// round of the loop can borrow them again. The order 2, kMaxThreads, 3 checks that a small share
// still holds after a larger one.
TEST(SharedWorkers, LentToOneCallAtATimeWithItsShareOfThreads) {
    EXPECT_EQ(SharedWorkers(1).get(), nullptr);
    for (const int threads : {2, kMaxThreads, 3}) {
        const SharedWorkers lent(threads);
        ASSERT_NE(lent.get(), nullptr);
        EXPECT_EQ(SharedWorkers(threads).get(), nullptr);  // while lent
        std::mutex mutex;
        std::set<std::thread::id> ran_on;
        std::atomic<int> runs{0};
        lent.get()->run(2000, [&](std::int64_t) {
            ++runs;
            // The body runs on several threads at once and std::set is not thread-safe, so inserts
            // take the lock; the counter is atomic and does not need it.
            const std::lock_guard lock(mutex);
            ran_on.insert(std::this_thread::get_id());
        });
        EXPECT_EQ(runs, 2000);
        EXPECT_LE(static_cast<int>(ran_on.size()), threads);
    }
}

// The ranges give 1 <= b < a, so the arguments of lgamma are at least 2. The sums are made in 64
// bits, since a + 1 can reach 2^31.
TEST(LogChoose, IsTheLgammaExpression) {
    // The threads call lgamma_r, which must give lgamma's doubles.
    std::mt19937_64 engine(5);
    for (int i = 0; i < 20000; ++i) {
        const std::int64_t a = std::uniform_int_distribution<std::int64_t>(2, kMax)(engine);
        const std::int64_t b = std::uniform_int_distribution<std::int64_t>(1, a - 1)(engine);
        // The grouping is part of what is tested: floating-point subtraction is not associative,
        // so subtracting the two terms in another order could change the last bit.
        const double expected = (std::lgamma(static_cast<double>(a + 1)) -
                                 std::lgamma(static_cast<double>(b + 1))) -
                                std::lgamma(static_cast<double>(a - b + 1));
        ASSERT_EQ(bits(log_choose(a, b)), bits(expected)) << a << " " << b;
    }
}

// The arguments of one phyper call, in the order the function takes them.
struct Tail {
    std::int32_t q, K, N_minus_K, n;
};

// Tails whose fast sums run to tens of thousands of terms (a spread of 250
// to 1200 items, in populations up to 2^31 - 1) while the plain sum from
// the lowest index stays within a few million terms.
std::vector<Tail> long_tails(int count) {
    // The fixed seed makes the engine repeat its sequence, so a failing tail comes up again on the
    // next run with the same standard library.
    std::mt19937_64 engine(20260102);
    const auto uniform = [&](double lo, double hi) {
        return std::uniform_real_distribution<double>(lo, hi)(engine);
    };
    std::vector<Tail> tails;
    while (static_cast<int>(tails.size()) < count) {
        // Drawing the logarithm uniformly spreads the sizes evenly over the orders of magnitude.
        // The sample stays at or below 0.9 N, which keeps 1 - n / N well away from zero in the
        // division below.
        const double N = std::exp(uniform(std::log(1e7), std::log(double(kMax))));
        const double n = std::exp(uniform(std::log(1e6), std::log(N * 0.9)));
        const double spread = uniform(250, 1200);
        // Solves the hypergeometric variance n * p * (1 - p) * (1 - n / N) for p, leaving out the
        // factor 1 - p. With N = 1e8, n = 1e7 and a spread of 600, the share is 360000 / 9e6 =
        // 0.04. A small sample with a wide spread can ask for more than 0.5, even more than 1;
        // those draws are thrown away, which also keeps K the rarer kind.
        const double share = spread * spread / (n * (1 - n / N));
        if (share > 0.5) {
            continue;
        }
        const double mode = n * share;
        const double q = mode + spread * std::normal_distribution<double>(0, 5)(engine);
        // The clamp admits -1, a tail with no terms, and stops at the sample size, so the cast to
        // 32 bits stays in range.
        Tail tail{static_cast<std::int32_t>(std::clamp(q, -1.0, n)),
                  static_cast<std::int32_t>(share * N), 0, static_cast<std::int32_t>(n)};
        tail.N_minus_K = static_cast<std::int32_t>(N) - tail.K;
        // Every second tail is mirrored. A rejected draw does not grow the list, so the retry is
        // of the same kind and the alternation holds.
        if (tails.size() % 2 == 1) {
            // The mirror image: X counts the common kind, the sum starts at
            // n - N_minus_K > 0.
            std::swap(tail.K, tail.N_minus_K);
            // If q of the n drawn items are of one kind, n - q are of the other. An empty tail
            // with q = -1 turns into n + 1, which lies above every possible value.
            tail.q = tail.n - tail.q;
            if (tail.q - (tail.n - tail.N_minus_K) > 3000000) {
                continue;
            }
        }
        // The plain sum starts at max(0, n - N_minus_K), so this limits it to about 3 million
        // terms and keeps the reference affordable.
        if (tail.q > 3000000 + std::max(0, tail.n - tail.N_minus_K)) {
            continue;
        }
        tails.push_back(tail);
    }
    return tails;
}

// The plain value is computed once per tail and serves as the reference for each thread count, so
// the counts are also compared with one another.
TEST_F(ThreadCountTest, LongSumsEqualThePlainSumForEveryThreadCount) {
    for (const Tail& t : long_tails(24)) {
        const double plain = plain::phyper(t.q, t.K, t.N_minus_K, t.n);
        for (const int threads : kThreadCounts) {
            set_num_threads(threads);
            ASSERT_EQ(bits(phyper(t.q, t.K, t.N_minus_K, t.n)), bits(plain))
                << "phyper(" << t.q << ", " << t.K << ", " << t.N_minus_K << ", " << t.n
                << ") on " << threads << " threads";
        }
    }
}

TEST_F(ThreadCountTest, LongIntervalsEqualThePlainIntervalForEveryThreadCount) {
    struct Case {
        std::int32_t n_pos, n, N;
    };
    // The observed shares are 0.02, 0.75 and 0.1, on both sides of one half, with samples from
    // 400000 to 3000000 items.
    for (const Case& c : {Case{60000, 3000000, kMax}, Case{300000, 400000, 2000000000},
                          Case{100000, 1000000, 500000000}}) {
        const ValueInterval plain = hyper_range(c.n_pos, c.n, c.N, 0.05, plain::phyper);
        for (const int threads : kThreadCounts) {
            set_num_threads(threads);
            const ValueInterval fast = hyper_range(c.n_pos, c.n, c.N, 0.05);
            ASSERT_EQ(bits(fast.lower), bits(plain.lower)) << c.n_pos << " on " << threads;
            ASSERT_EQ(bits(fast.upper), bits(plain.upper)) << c.n_pos << " on " << threads;
        }
    }
}

// The reference values are computed on one thread before any caller starts. The callers then share
// them read-only and report through an atomic counter, which is checked once all have joined.
TEST_F(ThreadCountTest, CallsFromSeveralThreadsAtOnce) {
    const std::vector<Tail> tails = long_tails(6);
    set_num_threads(1);
    std::vector<double> serial;
    for (const Tail& t : tails) {
        serial.push_back(phyper(t.q, t.K, t.N_minus_K, t.n));
    }
    const ValueInterval interval = hyper_range(5000000, 10000000, 100000000, 0.05);
    set_num_threads(kMaxThreads);
    std::atomic<int> mismatches{0};
    std::vector<std::thread> callers;
    for (int caller = 0; caller < 4; ++caller) {
        callers.emplace_back([&, caller] {
            for (std::size_t k = 0; k < tails.size(); ++k) {
                // Each caller starts at a different tail, so different sums overlap in time: with
                // 6 tails, caller 3 begins at tail 3 and wraps round to 0 after tail 5.
                const Tail& t = tails[(k + caller) % tails.size()];
                if (bits(phyper(t.q, t.K, t.N_minus_K, t.n)) != bits(serial[(k + caller) % tails.size()])) {
                    ++mismatches;
                }
            }
            const ValueInterval v = hyper_range(5000000, 10000000, 100000000, 0.05);
            if (bits(v.lower) != bits(interval.lower) || bits(v.upper) != bits(interval.upper)) {
                ++mismatches;
            }
        });
    }
    for (std::thread& caller : callers) {
        caller.join();
    }
    EXPECT_EQ(mismatches, 0);
}

// n_diff2 runs the four hyper_range calls of each scale at once, each with a
// share of the threads: its result, or its error, is the one the calls give
// one after the other.
std::string n_diff2_outcome(const ConfusionMatrix& cm1, const ConfusionMatrix& cm2,
                            std::string_view metric, std::int32_t N, double d) {
    // Turning an error into text lets one string comparison cover both results and failures, with
    // the type as a prefix. Any other exception passes through and fails the test.
    try {
        return std::to_string(n_diff2(cm1, cm2, metric, N, d, 0.05));
    } catch (const std::domain_error& e) {
        return std::string("domain_error: ") + e.what();
    } catch (const std::invalid_argument& e) {
        return std::string("invalid_argument: ") + e.what();
    }
}

TEST_F(ThreadCountTest, NDiff2IsTheSameOnEveryThreadCount) {
    std::mt19937_64 engine(20260311);
    const auto cell = [&] { return double(std::uniform_int_distribution<int>(1, 60)(engine)); };
    const char* const metrics[] = {"accuracy", "precision", "recall", "kappa", "FOR"};
    const std::int32_t populations[] = {10000, 100000, 1000000, 10000000};
    // The indices run through i % 5 and i % 4, so 24 rounds cover all 20 pairs of metric and
    // population; every third round uses the wider d of 0.3.
    for (int i = 0; i < 24; ++i) {
        // Braced initializers are evaluated from left to right, so the seed fixes which draw lands
        // in which cell.
        const ConfusionMatrix cm1{cell(), cell(), cell(), cell()};
        const ConfusionMatrix cm2{cell(), cell(), cell(), cell()};
        const char* metric = metrics[i % 5];
        const std::int32_t N = populations[i % 4];
        const double d = i % 3 == 0 ? 0.3 : 0.1;
        set_num_threads(1);
        const std::string serial = n_diff2_outcome(cm1, cm2, metric, N, d);
        for (const int threads : {3, 5, kMaxThreads}) {
            set_num_threads(threads);
            ASSERT_EQ(n_diff2_outcome(cm1, cm2, metric, N, d), serial)
                << metric << " N = " << N << " on " << threads << " threads";
        }
    }
}

// Several cases can fail in more than one way, for instance through an unknown metric and a matrix
// of 1e7 items in a population of 3e6. Whichever call fails first in time, the error reported must
// be the one that a run on a single thread reports.
TEST_F(ThreadCountTest, NDiff2FailsAsTheCallsOneAfterTheOther) {
    struct Case {
        ConfusionMatrix cm1, cm2;
        const char* metric;
        std::int32_t N;
    };
    // Samples large enough for the calls to run at once.
    const ConfusionMatrix fine{4e5, 1e5, 5e4, 4.5e5};
    const ConfusionMatrix too_many{4e6, 1e6, 5e5, 4.5e6};  // more items than the population
    const ConfusionMatrix no_count{4e5, 3e9, 5e4, 4.5e5};  // a count with no 32-bit value
    for (const Case& c : {Case{fine, too_many, "accuracy", 3000000},
                          Case{too_many, fine, "no such metric", 3000000},
                          Case{fine, too_many, "no such metric", 3000000},
                          Case{fine, no_count, "no such metric", 10000000},
                          Case{fine, no_count, "accuracy", 10000000},
                          Case{fine, {-1e4, 1e5, 5e4, 4.5e5}, "accuracy", 10000000}}) {
        set_num_threads(1);
        const std::string serial = n_diff2_outcome(c.cm1, c.cm2, c.metric, c.N, 0.1);
        // A successful result is only a number and contains no ": ", so this rejects a case that
        // does not fail at all.
        ASSERT_NE(serial.find(": "), std::string::npos) << serial;  // a failure
        for (const int threads : {2, kMaxThreads}) {
            set_num_threads(threads);
            EXPECT_EQ(n_diff2_outcome(c.cm1, c.cm2, c.metric, c.N, 0.1), serial)
                << c.metric << " on " << threads << " threads";
        }
    }
}

// The parameter is the number of threads asked for; the object may run with fewer, but never with
// less than one.
class WorkerThreadsTest : public ::testing::TestWithParam<int> {};

TEST_P(WorkerThreadsTest, RunsEveryPartOnce) {
    WorkerThreads threads(GetParam());
    EXPECT_GE(threads.threads(), 1);
    EXPECT_LE(threads.threads(), GetParam());
    for (const std::int64_t parts : {0, 1, 7, 1000}) {
        // The counters start at zero, so a skipped part shows as 0 and a repeated one as 2. Zero
        // parts must return without calling the task.
        std::vector<std::atomic<int>> runs(static_cast<std::size_t>(parts));
        threads.run(parts, [&](std::int64_t part) { ++runs[part]; });
        for (std::int64_t part = 0; part < parts; ++part) {
            ASSERT_EQ(runs[part], 1) << part << " of " << parts;
        }
    }
}

TEST_P(WorkerThreadsTest, AFailedPartIsRethrownAndTheThreadsStayUsable) {
    WorkerThreads threads(GetParam());
    // The failure is placed in the first part, an early one and the last, and the same threads are
    // used again after each.
    for (const std::int64_t failing : {0, 5, 399}) {
        std::atomic<int> started{0};
        try {
            threads.run(400, [&](std::int64_t part) {
                ++started;
                if (part == failing) {
                    throw std::runtime_error("part failed");
                }
            });
            FAIL() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "part failed");
        }
        // Only an upper bound is checked, which leaves room for parts that never start once one
        // has failed.
        EXPECT_LE(started, 400);
    }
    std::atomic<int> runs{0};
    threads.run(50, [&](std::int64_t) { ++runs; });
    EXPECT_EQ(runs, 50);
}

// Parts may finish in any order, but once wait_for(part) returns, the effects of that part must be
// visible here. Cancelling after 10 of 1000 parts leaves the others free to have run or not.
TEST_P(WorkerThreadsTest, PartsInOrderThenCancel) {
    WorkerThreads threads(GetParam());
    std::vector<std::atomic<bool>> done(1000);
    const WorkerThreads::Task task = [&](std::int64_t part) { done[part] = true; };
    threads.start(1000, task);
    for (std::int64_t part = 0; part < 10; ++part) {
        threads.wait_for(part);
        ASSERT_TRUE(done[part]) << part;
    }
    threads.cancel();
    // A cancelled task leaves nothing behind: the next one runs in full.
    std::atomic<int> runs{0};
    threads.run(20, [&](std::int64_t) { ++runs; });
    EXPECT_EQ(runs, 20);
}

TEST_P(WorkerThreadsTest, WaitingForAPartRethrowsAFailure) {
    WorkerThreads threads(GetParam());
    const WorkerThreads::Task task = [](std::int64_t part) {
        if (part == 3) {
            throw std::runtime_error("part 3 failed");
        }
    };
    // Which call rethrows is left open: it may be a wait_for or the closing finish(), and both lie
    // inside the try block.
    threads.start(8, task);
    try {
        for (std::int64_t part = 0; part < 8; ++part) {
            threads.wait_for(part);
        }
        threads.finish();
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "part 3 failed");
    }
    // The started task is still ended with cancel() after its error has been rethrown.
    threads.cancel();
}

// Asking for 8 threads also covers having more threads than parts, as with the runs of 1 and 7
// parts.
INSTANTIATE_TEST_SUITE_P(Counts, WorkerThreadsTest, ::testing::Values(1, 2, 8));

}  // namespace
}  // namespace velmara

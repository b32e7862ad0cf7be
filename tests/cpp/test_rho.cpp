#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <stdexcept>
#include <vector>

#include "rho/extended.h"
#include "rho/rho.h"

namespace velmara {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kMax = std::numeric_limits<double>::max();

struct AverageCase {
    std::vector<double> values;
    double extended, mean;
};

class RhoAverages : public ::testing::TestWithParam<AverageCase> {};

TEST_P(RhoAverages, ByMethod) {
    const AverageCase& c = GetParam();
    const auto same = [](double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); };
    EXPECT_PRED2(same, extended_average(c.values), c.extended);
    EXPECT_PRED2(same, mean(c.values), c.mean);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RhoAverages,
    ::testing::Values(
        AverageCase{{0.25}, 0.25, 0.25}, AverageCase{{1, 2, 3}, 2, 2},
        // The extended sum keeps the ones that the double partial sums lose.
        AverageCase{{1e16, 1, 1, -1e16}, 0.5, 0.0},
        // NaNs are skipped by the extended average and spread by mean.
        AverageCase{{kNaN, 0.25, kNaN, 0.75}, 0.5, kNaN}, AverageCase{{kNaN, kNaN}, kNaN, kNaN},
        // A sum of finite values that overflows falls back to a running mean.
        AverageCase{{kMax, kMax, kMax}, kMax, kMax}, AverageCase{{kMax, kInf}, kInf, kInf},
        AverageCase{{-kInf, kInf}, kNaN, kNaN}));

TEST(RhoAverages, EmptyByMethod) {
    EXPECT_TRUE(std::isnan(extended_average({})));
    try {
        mean({});
        ADD_FAILURE();
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "mean(): object has no elements");
    }
}

// The standard average as the extended format computes it in hardware, where
// long double is that format.
double long_double_average(const std::vector<double>& values) {
    long double s = 0;
    std::uint64_t k = 0;
    for (const double v : values) {
        if (std::isnan(v)) continue;
        s += v;
        ++k;
    }
    s /= static_cast<long double>(k);
    if (std::isfinite(static_cast<double>(s))) {
        long double t = 0;
        for (const double v : values) {
            if (!std::isnan(v)) t += v - s;
        }
        s += t / static_cast<long double>(k);
    }
    return static_cast<double>(s);
}

// Values of every kind the average can meet: kappas with few or many bits,
// doubles of any exponent and sign (long cancellations, subnormals, sums
// near the largest double), now and then a NaN or an infinity.
std::vector<double> random_values(std::mt19937_64& engine) {
    std::uniform_int_distribution<int> pick(0, 99);
    const int kind = pick(engine) % 4;
    const std::size_t n = 1 + engine() % (kind == 0 ? 3000 : 40);
    std::vector<double> values(n);
    for (double& v : values) {
        const int roll = pick(engine);
        if (kind == 0) {
            v = std::uniform_real_distribution<double>(-1, 1)(engine);
            if (roll < 30) v = std::round(v * 4096) / 4096;
        } else if (kind == 1) {
            v = std::ldexp(std::uniform_real_distribution<double>(-1, 1)(engine),
                           std::uniform_int_distribution<int>(-80, 80)(engine));
        } else if (kind == 2) {
            do {
                v = std::bit_cast<double>(engine());
            } while (!std::isfinite(v));
        } else {
            v = std::ldexp(std::uniform_real_distribution<double>(-1, 1)(engine),
                           roll % 2 == 0 ? std::uniform_int_distribution<int>(-1074, -1000)(engine)
                                         : std::uniform_int_distribution<int>(1000, 1024)(engine));
        }
        if (roll == 98) v = std::numeric_limits<double>::quiet_NaN();
        if (roll == 99 && pick(engine) < 10) v = (engine() % 2 ? 1 : -1) * kInf;
    }
    return values;
}

TEST(RhoAverages, ExtendedIsTheHardwareExtendedFormOnRandomValues) {
    if (std::numeric_limits<long double>::digits != 64) {
        GTEST_SKIP() << "long double is not the extended format here";
    }
    std::mt19937_64 engine(20261218);
    for (int trial = 0; trial < 40000; ++trial) {
        const std::vector<double> values = random_values(engine);
        const double expected = long_double_average(values);
        const double got = extended_average(values);
        if (std::isnan(expected)) {
            ASSERT_TRUE(std::isnan(got)) << "trial " << trial;
        } else {
            ASSERT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(expected))
                << "trial " << trial << ": " << got << " != " << expected;
        }
    }
}

// Every bit of an extended sum or quotient, as two doubles: its rounding to
// double and what that rounding left over (exact in the extended format).
struct Split {
    double high, low;
    bool operator==(const Split&) const = default;
};

Split split(const Extended& x) {
    const double high = x.to_double();
    return {high, (x + -Extended(high)).to_double()};
}

Split split(long double x) {
    const auto high = static_cast<double>(x);
    return {high, static_cast<double>(x - high)};
}

// Operands with up to 64 significant bits, each the sum of two doubles, so
// that sums meet ties at the 64th bit and bits far below it.
TEST(Extended, SumsAndQuotientsRoundAsTheHardwareExtendedForm) {
    if (std::numeric_limits<long double>::digits != 64) {
        GTEST_SKIP() << "long double is not the extended format here";
    }
    std::mt19937_64 engine(7);
    std::uniform_real_distribution<double> unit(-1, 1);
    const auto operand = [&](long double& wide) {
        const double head = std::ldexp(unit(engine), static_cast<int>(engine() % 40) - 20);
        const double tail = std::ldexp(head, -53 - static_cast<int>(engine() % 80));
        wide = static_cast<long double>(head) + tail;
        return Extended(head) + Extended(tail);
    };
    for (int trial = 0; trial < 200000; ++trial) {
        long double wide_a = 0;
        long double wide_b = 0;
        const Extended a = operand(wide_a);
        const Extended b = operand(wide_b);
        ASSERT_EQ(split(a), split(wide_a)) << "trial " << trial;
        ASSERT_EQ(split(a + b), split(wide_a + wide_b)) << "trial " << trial;
        const std::uint64_t k = trial % 2 ? 1 + engine() % 100000 : engine() | 1;
        ASSERT_EQ(split(a / k), split(wide_a / static_cast<long double>(k))) << "trial " << trial;
    }
    // A tie at the 64th bit that a bit far below breaks: 1 + 2^-64 + 2^-127.
    const Extended below = Extended(0x1p-64) + Extended(0x1p-127);
    EXPECT_EQ(split(Extended(1.0) + below), (Split{1.0, 0x1p-63}));
}

struct ReductionCase {
    std::vector<double> kappas;
    double x;
    RhoMethod method;
    double rho;
};

class RhoFromKappas : public ::testing::TestWithParam<ReductionCase> {};

TEST_P(RhoFromKappas, Value) {
    const ReductionCase& c = GetParam();
    const double rho = rho_from_kappas(c.kappas, c.x, rho_method_policy(c.method));
    EXPECT_TRUE(rho == c.rho || (std::isnan(rho) && std::isnan(c.rho))) << rho;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RhoFromKappas,
    ::testing::Values(
        // An average above x gives 1 even with kappas below x.
        ReductionCase{{0.5, 0.9, 0.95}, 0.7, RhoMethod::standard, 1.0},
        ReductionCase{{0.5, 0.9, 0.95}, 0.7, RhoMethod::fast, 1.0},
        // Otherwise the share of kappas at least x.
        ReductionCase{{0.5, 0.8, 0.95}, 0.8, RhoMethod::standard, 2.0 / 3},
        ReductionCase{{0.5, 0.8, 0.95}, 0.8, RhoMethod::fast, 2.0 / 3},
        ReductionCase{{0.1, 0.2, 0.3, 0.4}, 0.9, RhoMethod::fast, 0.0},
        // NaN kappas never reach x but stay in the denominator.
        ReductionCase{{kNaN, 0.9, kNaN, 0.1}, 0.5, RhoMethod::fast, 0.25},
        ReductionCase{{kNaN, 0.9, kNaN, 0.1}, 0.6, RhoMethod::standard, 0.25},
        ReductionCase{{kNaN, 0.9}, 0.5, RhoMethod::standard, 1.0},
        ReductionCase{{}, 0.5, RhoMethod::standard, kNaN}));

TEST(RhoFromKappas, FastFailsWithoutKappas) {
    EXPECT_THROW(rho_from_kappas({}, 0.5, rho_method_policy(RhoMethod::fast)), std::logic_error);
}

}  // namespace
}  // namespace velmara

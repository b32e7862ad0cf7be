/*
 * Times a callable by first doubling a batch size until one batch is long enough to measure, then
 * timing several batches of that size and taking the middle one. Callers pass results through keep
 * inside the callable, so the work is not optimised away, and print the returned seconds as
 * tab-separated rows.
 */
#pragma once

// Median time per call for the native benchmark programs.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string_view>
#include <vector>

namespace velmara::bench {

// Keeps the optimiser from dropping a result.
template <class T>
inline void keep(const T& value) {
    asm volatile("" : : "g"(&value) : "memory");
}

template <class F>
double median_seconds(F&& call, double target_seconds = 0.1, int repeats = 7) {
    using clock = std::chrono::steady_clock;
    long number = 1;
    for (;;) {
        const auto start = clock::now();
        for (long i = 0; i < number; ++i) call();
        const double elapsed = std::chrono::duration<double>(clock::now() - start).count();
        // With the default target of 0.1 s, doubling stops at the first batch that takes more than
        // 0.025 s.
        if (elapsed > target_seconds / 4 || number > (1L << 30)) break;
        number *= 2;
    }
    std::vector<double> runs;
    for (int r = 0; r < repeats; ++r) {
        const auto start = clock::now();
        for (long i = 0; i < number; ++i) call();
        runs.push_back(std::chrono::duration<double>(clock::now() - start).count() / number);
    }
    std::sort(runs.begin(), runs.end());
    // With 7 runs this is index 3, the true median; repeats must be at least 1.
    return runs[runs.size() / 2];
}

// One row: "name<TAB>seconds", or with a comparison "name<TAB>s<TAB>label<TAB>s".
inline void print_row(std::string_view name, double seconds) {
    std::printf("%.*s\t%.9g\n", int(name.size()), name.data(), seconds);
}
inline void print_row(std::string_view name, double seconds, std::string_view label,
                      double other_seconds) {
    std::printf("%.*s\t%.9g\t%.*s\t%.9g\n", int(name.size()), name.data(), seconds,
                int(label.size()), label.data(), other_seconds);
}

}  // namespace velmara::bench

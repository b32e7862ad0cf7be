/*
 * Holds a process-wide atomic limit and combines it with the CPU affinity mask at every query, so
 * a changed mask counts from the next call.
 */
#include "inference/thread_count.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>

namespace velmara {
namespace {

std::atomic<int> thread_limit{kMaxThreads};

int usable_cpus() {
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    // This also fails when the kernel's mask outgrows cpu_set_t; sums then run serially.
    if (sched_getaffinity(0, sizeof cpus, &cpus) != 0) {
        return 1;
    }
    return std::max(1, CPU_COUNT(&cpus));
}

}  // namespace

void set_num_threads(int n) {
    if (n < 1) {
        throw std::invalid_argument("set_num_threads: n must be at least 1");
    }
    thread_limit.store(std::min(n, kMaxThreads));
}

int num_threads() { return std::min(thread_limit.load(), usable_cpus()); }

}  // namespace velmara

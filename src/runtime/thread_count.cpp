/*
 * Takes the least of a process-wide limit, a limit of the calling thread and the usable CPUs, read
 * anew at each call. Scopes must end in reverse order on the thread that made them, since each
 * puts back the value it found.
 */
#include "runtime/thread_count.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>

namespace velmara {
namespace {

std::atomic<int> thread_limit{kMaxThreads};
thread_local int this_thread_limit = kMaxThreads;

int usable_cpus() {
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    // On failure the count falls to 1, so sums run serially.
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

int num_threads() {
    return std::min({thread_limit.load(), this_thread_limit, usable_cpus()});
}

ThreadLimitScope::ThreadLimitScope(int n) : saved_(this_thread_limit) {
    if (n >= 1) {
        // Only ever lowers: asking for 6 inside a scope of 2 leaves 2.
        this_thread_limit = std::min(this_thread_limit, n);
    }
}

ThreadLimitScope::~ThreadLimitScope() { this_thread_limit = saved_; }

}  // namespace velmara

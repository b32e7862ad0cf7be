#pragma once

// How many threads one long hypergeometric sum may use.

namespace velmara {

// The most threads a sum uses, whatever the machine.
constexpr int kMaxThreads = 8;

// Lowers (or raises back) the number of threads a sum may use; 1 makes every
// sum serial. Throws std::invalid_argument unless n >= 1.
void set_num_threads(int n);

// The threads a sum started on this thread may use now: the last limit set
// (kMaxThreads at first), at most this thread's limit (ThreadLimitScope), at
// most the CPUs this process may run on, at most kMaxThreads.
int num_threads();

// Limits the sums started on this thread to n threads for the life of the
// scope (n < 1 sets no limit; an enclosing scope's limit still holds): a
// caller that runs calls on several threads of its own gives each a share
// of the threads.
class ThreadLimitScope {
public:
    explicit ThreadLimitScope(int n);
    ~ThreadLimitScope();
    ThreadLimitScope(const ThreadLimitScope&) = delete;
    ThreadLimitScope& operator=(const ThreadLimitScope&) = delete;

private:
    int saved_;
};

}  // namespace velmara

#include "runtime/worker_threads.h"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <utility>

namespace velmara {
namespace {

// A part takes microseconds: a thread waiting for one polls this long
// before it sleeps. Idle workers sleep soon, so that they take no CPU from
// other work between the sums.
constexpr auto kSpinTime = std::chrono::microseconds(5);
// How often finish(poll) polls while it sleeps.
constexpr auto kPollInterval = std::chrono::microseconds(500);

// Tells the processor that this thread is waiting in a loop.
void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

// Polls ready() for up to kSpinTime; true once it holds.
template <class Ready>
bool spin_until(Ready ready) {
    const auto end = std::chrono::steady_clock::now() + kSpinTime;
    do {
        for (int i = 0; i < 64; ++i) {
            if (ready()) {
                return true;
            }
            cpu_relax();
        }
    } while (std::chrono::steady_clock::now() < end);
    return false;
}

}  // namespace

WorkerThreads::WorkerThreads(int threads) { use(threads); }

void WorkerThreads::use(int threads) {
    while (static_cast<int>(workers_.size()) + 1 < threads) {
        try {
            workers_.emplace_back(&WorkerThreads::work, this, static_cast<int>(workers_.size()));
        } catch (const std::system_error&) {
            break;  // run with the threads started so far
        }
    }
    taking_part_ = std::min(threads, this->threads()) - 1;
}

WorkerThreads::~WorkerThreads() {
    closing_ = true;
    {
        const std::lock_guard lock(mutex_);
        ++generation_;
    }
    started_.notify_all();
    for (std::thread& worker : workers_) {
        worker.join();
    }
}

// Claims a part, without a lock so that the threads never queue for one,
// and runs it, or skips it once skipping_ is set; false if none was left.
bool WorkerThreads::run_part() {
    const std::int64_t part = next_++;
    if (part >= parts_) {
        return false;
    }
    if (!skipping_) {
        try {
            (*task_)(part);
        } catch (...) {
            const std::lock_guard lock(mutex_);
            if (!error_) {
                error_ = std::current_exception();
            }
            skipping_ = true;
        }
    }
    done_[part] = true;
    if (--unfinished_ == 0) {
        const std::lock_guard lock(mutex_);
        finished_.notify_one();
    }
    return true;
}

void WorkerThreads::wait_for_parts() {
    const auto done = [this] { return unfinished_ == 0; };
    if (!spin_until(done)) {
        std::unique_lock lock(mutex_);
        finished_.wait(lock, done);
    }
}

// Once no worker can read the task any more, start() may replace it: a
// worker marks itself as looking before it checks open_, so either it sees
// the task closed or this sees it looking.
void WorkerThreads::close_task() {
    open_ = false;
    while (looking_ != 0) {
        cpu_relax();  // the parts are done: the lookers leave at once
    }
}

void WorkerThreads::work(int index) {
    // Workers start before any task: whatever changed the generation since
    // is news to them.
    std::uint64_t seen = 0;
    for (;;) {
        const auto changed = [&] { return generation_ != seen; };
        if (!spin_until(changed)) {
            std::unique_lock lock(mutex_);
            started_.wait(lock, changed);
        }
        seen = generation_;
        if (closing_) {
            return;
        }
        if (index >= taking_part_) {
            continue;
        }
        ++looking_;
        if (open_) {
            run_parts();
        }
        --looking_;
    }
}

void WorkerThreads::start(std::int64_t parts, const Task& task) {
    if (parts > done_capacity_) {
        done_ = std::make_unique<std::atomic<bool>[]>(static_cast<std::size_t>(parts));
        done_capacity_ = parts;
    }
    for (std::int64_t part = 0; part < parts; ++part) {
        done_[part] = false;
    }
    task_ = &task;
    parts_ = parts;
    next_ = 0;
    unfinished_ = parts;
    skipping_ = false;
    open_ = true;
    {
        const std::lock_guard lock(mutex_);
        error_ = nullptr;
        ++generation_;
    }
    started_.notify_all();
}

void WorkerThreads::wait_for(std::int64_t part) {
    while (!done_[part]) {
        if (!run_part()) {
            spin_until([&] { return done_[part].load(); });
        }
    }
    if (skipping_) {
        finish();
    }
}

void WorkerThreads::finish() {
    run_parts();
    wait_for_parts();
    close_task();
    const std::lock_guard lock(mutex_);
    if (error_) {
        std::rethrow_exception(std::exchange(error_, nullptr));
    }
}

void WorkerThreads::finish(const std::function<void()>& poll) {
    try {
        run_parts();
        const auto done = [this] { return unfinished_ == 0; };
        while (!spin_until(done)) {
            poll();
            std::unique_lock lock(mutex_);
            finished_.wait_for(lock, kPollInterval, done);
        }
    } catch (...) {
        cancel();
        throw;
    }
    finish();
}

void WorkerThreads::cancel() {
    skipping_ = true;
    run_parts();
    wait_for_parts();
    close_task();
}

namespace {

std::atomic<bool> shared_lent{false};

// The group the next SharedWorkers of this thread borrows (PartGroupScope).
thread_local WorkerThreads* part_group_here = nullptr;

// The groups of the parts of a split task, made at their first use by the
// holder of the shared group and, like it, never destroyed.
WorkerThreads* part_groups[SharedWorkers::kMostSplitParts] = {};

}  // namespace

SharedWorkers::SharedWorkers(int threads) : threads_wanted_(threads) {
    if (threads <= 1) {
        return;
    }
    if (part_group_here != nullptr) {
        threads_ = std::exchange(part_group_here, nullptr);
        lent_to_part_ = true;
        return;
    }
    if (shared_lent.exchange(true)) {
        return;
    }
    // Never destroyed: a static destructor would join workers at exit.
    static WorkerThreads* const shared = new WorkerThreads(1);
    shared->use(threads);
    threads_ = shared;
}

SharedWorkers::~SharedWorkers() {
    if (threads_ != nullptr && !lent_to_part_) {
        shared_lent = false;
    }
}

// The threads beyond one per part go to the parts' groups, as evenly as
// they divide.
void SharedWorkers::split(int parts) {
    const int threads = std::min(threads_wanted_, threads_->threads());
    parts = std::clamp(parts, 1, kMostSplitParts);
    threads_->use(std::min(parts, threads));
    const int spare = std::max(0, threads - parts);
    for (int part = 0; part < parts; ++part) {
        const int group = 1 + spare / parts + (part < spare % parts ? 1 : 0);
        if (group == 1) {
            part_groups_[part] = nullptr;
            continue;
        }
        if (part_groups[part] == nullptr) {
            part_groups[part] = new WorkerThreads(1);
        }
        part_groups[part]->use(group);
        part_groups_[part] = part_groups[part];
    }
}

PartGroupScope::PartGroupScope(WorkerThreads* threads) : saved_(part_group_here) {
    part_group_here = threads;
}

PartGroupScope::~PartGroupScope() { part_group_here = saved_; }

}  // namespace velmara

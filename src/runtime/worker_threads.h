#pragma once

// A small group of threads that share the parts of one task with the
// calling thread, and the group that the long sums of all calls share
// (SharedWorkers), lent to one call at a time.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace velmara {

class WorkerThreads {
public:
    using Task = std::function<void(std::int64_t part)>;

    // The calling thread and threads - 1 workers (fewer if the system has
    // no more threads to give).
    explicit WorkerThreads(int threads);
    ~WorkerThreads();
    WorkerThreads(const WorkerThreads&) = delete;
    WorkerThreads& operator=(const WorkerThreads&) = delete;

    int threads() const { return static_cast<int>(workers_.size()) + 1; }

    // Starts workers until there are threads() >= threads (as far as the
    // system gives them), and has the tasks started next run on at most
    // `threads` threads. Not while a task runs.
    void use(int threads);

    // Runs task(part) for part = 0 .. parts - 1 on the calling thread and the
    // workers, and returns once every part is done. After a part throws, no
    // new part starts, and the first exception is rethrown here once the
    // parts already started are done.
    void run(std::int64_t parts, const Task& task) {
        start(parts, task);
        finish();
    }

    // run() in steps, so that the calling thread can use the parts as they
    // come: start() hands out the parts; wait_for(part) returns once that
    // part is done, running parts left on the calling thread meanwhile (and
    // rethrows, as finish() does, if a part has failed); finish() runs the
    // calling thread's share of what is left and waits for the rest. The
    // task must outlive finish(), or cancel(), which starts no new part and
    // waits for those started (dropping their exception).
    void start(std::int64_t parts, const Task& task);
    void wait_for(std::int64_t part);
    void finish();
    void cancel();

    // finish(), calling poll() about every kPollInterval while it waits for
    // the workers' parts. If poll() throws, the task is cancelled as by
    // cancel() and the exception propagates: poll() must first have the
    // parts still running end soon.
    void finish(const std::function<void()>& poll);

private:
    bool run_part();
    void run_parts() {
        while (run_part()) {
        }
    }
    void wait_for_parts();
    void close_task();
    void work(int index);

    std::mutex mutex_;                  // for sleeping and for error_
    std::condition_variable started_;   // idle workers sleep on it
    std::condition_variable finished_;  // the calling thread sleeps on it
    std::exception_ptr error_;          // the first exception of the task

    // The task, written only while it is closed and no worker looks at it.
    const Task* task_ = nullptr;
    std::int64_t parts_ = 0;
    std::atomic<std::int64_t> next_{0};        // the next part to claim
    std::atomic<std::int64_t> unfinished_{0};  // parts neither done nor skipped
    std::unique_ptr<std::atomic<bool>[]> done_;  // whether each part is done or skipped
    std::int64_t done_capacity_ = 0;
    std::atomic<bool> skipping_{false};        // once a part fails or the task is cancelled
    std::atomic<bool> open_{false};
    std::atomic<int> looking_{0};  // workers that may read the task
    std::atomic<std::uint64_t> generation_{0};  // counts the tasks, and the closing
    std::atomic<bool> closing_{false};
    std::atomic<int> taking_part_{0};  // workers 0 .. taking_part_ - 1 run the tasks
    std::vector<std::thread> workers_;
};

// Borrows, for the life of the object, the group of threads that the calls
// of the process share, for tasks of up to `threads` threads. The group
// starts at its first use and lives as long as the process: its workers
// sleep between tasks and are never joined, so that no exit waits for them.
// get() is nullptr for a limit of one thread, or while another call has the
// group: that call's sums then run on its own thread.
class SharedWorkers {
public:
    static constexpr int kMostSplitParts = 4;

    explicit SharedWorkers(int threads);
    ~SharedWorkers();
    SharedWorkers(const SharedWorkers&) = delete;
    SharedWorkers& operator=(const SharedWorkers&) = delete;

    WorkerThreads* get() const { return threads_; }

    // Shares the threads of get() among a task of `parts` (at most
    // kMostSplitParts) parts that each start long sums of their own: get()
    // runs the parts on up to `parts` threads, and part_group(part) is the
    // group that the sums of that part borrow (PartGroupScope), nullptr where
    // they run serially. Not while a task runs.
    void split(int parts);
    WorkerThreads* part_group(int part) const { return part_groups_[part]; }

private:
    WorkerThreads* threads_ = nullptr;
    bool lent_to_part_ = false;  // borrowed through a PartGroupScope
    int threads_wanted_;
    WorkerThreads* part_groups_[kMostSplitParts] = {};
};

// For the life of the scope, the first SharedWorkers made on this thread
// borrows `threads` (when not nullptr) in place of the shared group: a part
// of a task on the shared group gives its sums its own group this way.
class PartGroupScope {
public:
    explicit PartGroupScope(WorkerThreads* threads);
    ~PartGroupScope();
    PartGroupScope(const PartGroupScope&) = delete;
    PartGroupScope& operator=(const PartGroupScope&) = delete;

private:
    WorkerThreads* saved_;
};

}  // namespace velmara

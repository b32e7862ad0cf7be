#pragma once

// A small group of threads that share the parts of one task with the
// calling thread. Each group belongs to one call, so calls from several
// threads never share workers.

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

private:
    bool run_part();
    void run_parts() {
        while (run_part()) {
        }
    }
    void wait_for_parts();
    void close_task();
    void work();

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
    std::vector<std::thread> workers_;
};

}  // namespace velmara

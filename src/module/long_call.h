#pragma once

// Running a core routine that may take long: without the interpreter lock,
// so that other Python threads go on, and stoppable by Ctrl-C on the main
// thread or by the cancellation of the sweep a call belongs to.

#include <nanobind/nanobind.h>

#include <atomic>
#include <utility>

#include "runtime/work_monitor.h"

namespace velmara::bindings {

namespace nb = nanobind;

// Notes which thread is the interpreter's main thread, and has the
// interpreter's exit stop the long calls still running; called once, when
// the module is loaded.
void remember_main_thread();

// Registers the private _set_progress_hook, through which the package shows
// the progress of long calls.
void register_progress_hook(nb::module_& m);

// A flag that stops the long calls run under it on any thread: sweep sets it
// on Ctrl-C, or when a call fails, for the calls its pool is running.
class Cancellation {
public:
    Cancellation();
    ~Cancellation();
    Cancellation(const Cancellation&) = delete;
    Cancellation& operator=(const Cancellation&) = delete;
    void cancel() { cancelled_ = true; }
    bool cancelled() const { return cancelled_; }

private:
    std::atomic<bool> cancelled_{false};
};

// Makes the long calls of this thread poll `cancellation` for the life of
// the scope (nullptr: none).
class CancellationScope {
public:
    explicit CancellationScope(const Cancellation* cancellation);
    ~CancellationScope();
    CancellationScope(const CancellationScope&) = delete;
    CancellationScope& operator=(const CancellationScope&) = delete;

private:
    const Cancellation* saved_;
};

// Asks, every few milliseconds of a call's work, whether to stop: on the
// main thread, whether a signal is pending (running its handler; Python runs
// signal handlers only there); on any thread, whether the call's
// cancellation is set or the interpreter is exiting.
class SignalMonitor final : public WorkMonitor {
public:
    SignalMonitor();  // with the lock held
    bool should_stop(double share_done) override;
    // Whether the call stopped without a Python exception set (a
    // cancellation, or the exit).
    bool stopped_quietly() const { return stopped_quietly_; }

private:
    bool main_thread_;
    const Cancellation* cancellation_;
    bool stopped_quietly_ = false;
};

// Releases the interpreter lock for the life of the scope. Taking it back
// while the interpreter is finalizing would end the thread by unwinding
// through this destructor, which ends the process; such a thread waits for
// the process to end instead.
class ReleasedLock {
public:
    ReleasedLock();
    ~ReleasedLock();
    ReleasedLock(const ReleasedLock&) = delete;
    ReleasedLock& operator=(const ReleasedLock&) = delete;

private:
    PyThreadState* state_;
};

// Runs call() with the lock released and returns its result; the caller
// converts the result once the lock is back. When a signal handler raises
// (KeyboardInterrupt on Ctrl-C), the routine unwinds and that exception
// propagates to Python; a call stopped by its cancellation raises
// KeyboardInterrupt.
template <class Call>
auto run_long_call(Call&& call) {
    SignalMonitor monitor;
    try {
        const ReleasedLock release;
        const MonitorScope scope(monitor);
        return std::forward<Call>(call)();
    } catch (const Interrupted&) {
        if (monitor.stopped_quietly()) {
            PyErr_SetNone(PyExc_KeyboardInterrupt);
        }
        throw nb::python_error();
    }
}

}  // namespace velmara::bindings

#pragma once

// Running a core routine that may take long: without the interpreter lock,
// so that other Python threads go on, and stoppable by Ctrl-C.

#include <nanobind/nanobind.h>

#include <utility>

#include "metrics/work_monitor.h"

namespace velmara::bindings {

namespace nb = nanobind;

// Notes which thread is the interpreter's main thread; called once, when the
// module is loaded.
void remember_main_thread();

// Registers the private _set_progress_hook, through which the package shows
// the progress of long calls.
void register_progress_hook(nb::module_& m);

// Asks the interpreter, every few milliseconds of a call's work, whether a
// signal is pending and runs its handler. Python runs signal handlers only in
// the main thread, so a call on any other thread is never asked.
class SignalMonitor final : public WorkMonitor {
public:
    SignalMonitor();  // with the lock held
    bool should_stop(double share_done) override;

private:
    bool main_thread_;
};

// Runs call() with the lock released and returns its result; the caller
// converts the result once the lock is back. When a signal handler raises
// (KeyboardInterrupt on Ctrl-C), the routine unwinds and that exception
// propagates to Python.
template <class Call>
auto run_long_call(Call&& call) {
    SignalMonitor monitor;
    try {
        const nb::gil_scoped_release release;
        const MonitorScope scope(monitor);
        return std::forward<Call>(call)();
    } catch (const Interrupted&) {
        throw nb::python_error();  // the handler's exception, set when it ran
    }
}

}  // namespace velmara::bindings

#include "module/long_call.h"

#include <pythread.h>

#include <chrono>
#include <thread>

namespace velmara::bindings {

namespace {

using namespace nb::literals;

unsigned long main_thread_ident = 0;

// Called with the share of the work done at every poll of a long call on the
// main thread; None for no calls. Kept for the life of the process.
nb::object* progress_hook = nullptr;

thread_local const Cancellation* current_cancellation = nullptr;

// Set when the interpreter starts to exit (its atexit handlers run before it
// finalizes); threads still in a call then take the lock back no more.
std::atomic<bool> exiting{false};
// Threads between their check of `exiting` and holding the lock again.
std::atomic<int> reacquiring{0};
// Cancellations not yet destroyed. Those left at the exit belong to sweeps that
// the exit stopped, whose threads keep them until the process ends.
std::atomic<int> live_cancellations{0};

bool on_main_thread() { return PyThread_get_thread_ident() == main_thread_ident; }

// Runs the progress hook, if any; false when it raised.
bool report_to_hook(double share_done) {
    if (progress_hook == nullptr || progress_hook->is_none()) {
        return true;
    }
    PyObject* result = PyObject_CallOneArg(progress_hook->ptr(), nb::float_(share_done).ptr());
    Py_XDECREF(result);
    return result != nullptr;
}

[[noreturn]] void wait_for_the_process_to_end() {
    for (;;) {
        std::this_thread::sleep_for(std::chrono::hours(1));
    }
}

// Once this returns, no thread of a long call takes the lock back: those
// already on their way have it, the others wait for the end.
void stop_taking_the_lock_back() {
    exiting = true;
    if (live_cancellations.load() != 0) {
        // Kept to the end on purpose, not leaked by a binding: nothing to report.
        nb::set_leak_warnings(false);
    }
    const nb::gil_scoped_release release;
    while (reacquiring.load() != 0) {
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
}

}  // namespace

void remember_main_thread() {
    nb::module_ threading = nb::module_::import_("threading");
    main_thread_ident = nb::cast<unsigned long>(threading.attr("main_thread")().attr("ident"));
    nb::module_::import_("atexit").attr("register")(
        nb::cpp_function(&stop_taking_the_lock_back));
}

void register_progress_hook(nb::module_& m) {
    progress_hook = new nb::object(nb::none());
    m.def(
        "_set_progress_hook",
        [](nb::object hook) {
            nb::object previous = *progress_hook;
            *progress_hook = std::move(hook);
            return previous;
        },
        "hook"_a.none(),
        "Sets the callable that long calls on the main thread report the share of their work "
        "done to, every few milliseconds (None: no reports); returns the previous one. An "
        "exception the hook raises stops the call.");
}

Cancellation::Cancellation() { ++live_cancellations; }

Cancellation::~Cancellation() { --live_cancellations; }

CancellationScope::CancellationScope(const Cancellation* cancellation)
    : saved_(current_cancellation) {
    current_cancellation = cancellation;
}

CancellationScope::~CancellationScope() { current_cancellation = saved_; }

SignalMonitor::SignalMonitor()
    : main_thread_(on_main_thread()), cancellation_(current_cancellation) {}

bool SignalMonitor::should_stop(double share_done) {
    if ((exiting && !main_thread_) ||
        (cancellation_ != nullptr && cancellation_->cancelled())) {
        stopped_quietly_ = true;
        return true;
    }
    if (!main_thread_) {
        return false;
    }
    const PyGILState_STATE state = PyGILState_Ensure();
    const bool stop = PyErr_CheckSignals() != 0 || !report_to_hook(share_done);
    PyGILState_Release(state);
    return stop;
}

ReleasedLock::ReleasedLock() : state_(PyEval_SaveThread()) {}

// The main thread finalizes the interpreter itself and may always take the
// lock back. Any other thread counts itself before it looks at `exiting`,
// so that stop_taking_the_lock_back() either sees it coming or it sees the
// exit.
ReleasedLock::~ReleasedLock() {
    const bool counted = !on_main_thread();
    if (counted) {
        ++reacquiring;
        if (exiting) {
            --reacquiring;
            wait_for_the_process_to_end();
        }
    }
    PyEval_RestoreThread(state_);
    if (counted) {
        --reacquiring;
    }
}

}  // namespace velmara::bindings

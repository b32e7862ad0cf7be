#include "module/long_call.h"

#include <pythread.h>

namespace velmara::bindings {

namespace {

using namespace nb::literals;

unsigned long main_thread_ident = 0;

// Called with the share of the work done at every poll of a long call on the
// main thread; None for no calls. Kept for the life of the process.
nb::object* progress_hook = nullptr;

// Runs the progress hook, if any; false when it raised.
bool report_to_hook(double share_done) {
    if (progress_hook == nullptr || progress_hook->is_none()) {
        return true;
    }
    PyObject* result = PyObject_CallOneArg(progress_hook->ptr(), nb::float_(share_done).ptr());
    Py_XDECREF(result);
    return result != nullptr;
}

}  // namespace

void remember_main_thread() {
    main_thread_ident = nb::cast<unsigned long>(
        nb::module_::import_("threading").attr("main_thread")().attr("ident"));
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

SignalMonitor::SignalMonitor() : main_thread_(PyThread_get_thread_ident() == main_thread_ident) {}

bool SignalMonitor::should_stop(double share_done) {
    if (!main_thread_) {
        return false;
    }
    const PyGILState_STATE state = PyGILState_Ensure();
    const bool stop = PyErr_CheckSignals() != 0 || !report_to_hook(share_done);
    PyGILState_Release(state);
    return stop;
}

}  // namespace velmara::bindings

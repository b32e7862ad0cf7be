#include "module/long_call.h"

#include <pythread.h>

namespace velmara::bindings {

namespace {

unsigned long main_thread_ident = 0;

}  // namespace

void remember_main_thread() {
    main_thread_ident = nb::cast<unsigned long>(
        nb::module_::import_("threading").attr("main_thread")().attr("ident"));
}

SignalMonitor::SignalMonitor() : main_thread_(PyThread_get_thread_ident() == main_thread_ident) {}

bool SignalMonitor::should_stop(double /*share_done*/) {
    if (!main_thread_) {
        return false;
    }
    const PyGILState_STATE state = PyGILState_Ensure();
    const bool raised = PyErr_CheckSignals() != 0;
    PyGILState_Release(state);
    return raised;
}

}  // namespace velmara::bindings

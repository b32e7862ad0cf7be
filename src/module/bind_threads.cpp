/*
 * Lets Python set the number of threads, cancel long calls and cap the threads of one call. A
 * `_Cancellation` is shared between the thread that is inside `run` and another that calls
 * `cancel`.
 */
#include "module/bindings.h"
#include "module/long_call.h"
#include "runtime/thread_count.h"

namespace velmara::bindings {

using namespace nb::literals;

// Private helpers behind velmara.set_num_threads and velmara.get_num_threads,
// and the cancellation and thread share of the calls of a sweep.
void register_thread_count(nb::module_& m) {
    m.def("_set_num_threads", &set_num_threads, "n"_a);
    m.def("_get_num_threads", &num_threads);
    nb::class_<Cancellation>(m, "_Cancellation",
                             "Stops the long calls run under it once cancelled.")
        .def(nb::init<>())
        .def("cancel", &Cancellation::cancel,
             "Makes the long calls running under it raise KeyboardInterrupt within "
             "milliseconds, and those started later at their first poll.")
        .def_prop_ro("cancelled", &Cancellation::cancelled)
        .def(
            "run",
            [](const Cancellation& cancellation, int threads, nb::callable call) {
                // Both scopes must be named locals: they hold while call() runs and end in reverse
                // order when it returns or raises, so neither outlasts this run.
                const CancellationScope scope(&cancellation);
                const ThreadLimitScope limit(threads);
                // The result of call() is handed back unchanged, and an exception from it passes
                // through.
                return call();
            },
            "threads"_a, "call"_a,
            "Returns call(), whose long calls stop once this is cancelled and whose long sums "
            "use at most `threads` threads (0: no limit of their own).");
}

}  // namespace velmara::bindings

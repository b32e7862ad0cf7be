#include "inference/thread_count.h"
#include "module/bindings.h"

namespace velmara::bindings {

using namespace nb::literals;

// Private helpers behind velmara.set_num_threads and velmara.get_num_threads.
void register_thread_count(nb::module_& m) {
    m.def("_set_num_threads", &set_num_threads, "n"_a);
    m.def("_get_num_threads", &num_threads);
}

}  // namespace velmara::bindings

/*
 * Builds the Python extension module at import: it records the main thread, then passes one module
 * object through the register functions, which add the bindings.
 */
#include "module/bindings.h"
#include "module/long_call.h"

NB_MODULE(_velmara, m) {
    using namespace velmara::bindings;
    m.attr("__doc__") = "libvelmara C++ core (use the velmara package, not this module)";
    // Until this runs the stored identity is 0, so long calls would neither check signals nor
    // report progress.
    remember_main_thread();

    register_calculate_metrics(m);
    register_kappa_from_counts(m);
    register_derive_from_rates(m);
    register_derive(m);
    register_range(m);
    register_phyper(m);
    register_hyper_range(m);
    register_ps_proportion(m);
    register_ps_est_proportion(m);
    register_metrics_range(m);
    register_ps_kappa(m);
    register_ps_est_kappa(m);
    register_bootstrap_metrics(m);
    register_p_diff(m);
    register_n_diff2(m);
    register_rho(m);
    register_thread_count(m);
    register_resample(m);
    register_progress_hook(m);
    register_rules(m);
    register_labels(m);
    register_errors(m);
    register_file_tally(m);
}

/*
 * Keeps one progress record per thread, which charges count down and scopes change for their
 * lifetime. Scopes must nest, as each restores what it saved.
 */
#include "runtime/work_monitor.h"

namespace velmara {

namespace detail {

void poll_monitor() {
    CallProgress& call = current_call;
    // Reset before asking, so that work charged after an Interrupted starts a full interval.
    call.work_left = kWorkBetweenPolls;
    if (call.monitor != nullptr && call.monitor->should_stop(call.share_done)) {
        throw Interrupted();
    }
}

}  // namespace detail

MonitorScope::MonitorScope(WorkMonitor& monitor) : saved_(detail::current_call) {
    detail::current_call = detail::CallProgress{};
    detail::current_call.monitor = &monitor;
}

MonitorScope::~MonitorScope() { detail::current_call = saved_; }

ProgressSpan::ProgressSpan(double from, double to)
    : saved_start_(detail::current_call.span_start), saved_width_(detail::current_call.span_width) {
    // Inside a span [0.5, 1], from 0.5 to 1 gives start 0.75 and width 0.25.
    detail::current_call.span_start = saved_start_ + saved_width_ * from;
    detail::current_call.span_width = saved_width_ * (to - from);
    detail::current_call.share_done = detail::current_call.span_start;
}

ProgressSpan::~ProgressSpan() {
    // Must precede the restore, since it needs this span's own end.
    detail::current_call.share_done =
        detail::current_call.span_start + detail::current_call.span_width;
    detail::current_call.span_start = saved_start_;
    detail::current_call.span_width = saved_width_;
}

}  // namespace velmara

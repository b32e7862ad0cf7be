#pragma once

// Long routines charge the work they do to the call they belong to; every
// few milliseconds of work the call's monitor is asked whether to stop, and
// told how far the call has come. A caller installs a WorkMonitor for the
// duration of a call (a binding asks the interpreter whether Ctrl-C was
// pressed); without one, charging work only counts.
//
// The state is per thread, so concurrent calls on different threads have
// their own monitors. Charging never changes what a routine computes.

#include <cstdint>
#include <exception>

namespace velmara {

// Unwinds a routine whose monitor asked it to stop.
class Interrupted : public std::exception {
public:
    const char* what() const noexcept override { return "interrupted"; }
};

class WorkMonitor {
public:
    virtual ~WorkMonitor() = default;
    // share_done is the part of the call's work done so far, in [0, 1].
    // Returning true makes the routine throw Interrupted.
    virtual bool should_stop(double share_done) = 0;
};

// One unit is about a nanosecond of work; the monitor is asked once this
// many units have been charged since it was last asked.
inline constexpr std::int64_t kWorkBetweenPolls = 4'000'000;

namespace detail {

struct CallProgress {
    WorkMonitor* monitor = nullptr;
    std::int64_t work_left = kWorkBetweenPolls;
    double span_start = 0.0;  // the part of the call's work the current span covers
    double span_width = 1.0;
    double share_done = 0.0;
};

inline thread_local CallProgress current_call;

// Asks the monitor (if any) and starts a new interval.
void poll_monitor();

}  // namespace detail

// Charges units of work to the current call; cheap enough for any loop that
// charges once per few thousand operations.
inline void charge_work(std::int64_t units) {
    detail::CallProgress& call = detail::current_call;
    call.work_left -= units;
    if (call.work_left < 0) {
        detail::poll_monitor();
    }
}

// The work charged on this thread since the monitor was last asked (or the
// scope began).
inline std::int64_t work_since_poll() {
    return kWorkBetweenPolls - detail::current_call.work_left;
}

// Records that share (in [0, 1]) of the current span's work is done.
inline void report_progress(double share) {
    detail::CallProgress& call = detail::current_call;
    call.share_done = call.span_start + call.span_width * share;
}

// Installs a monitor on this thread for the lifetime of the scope.
class MonitorScope {
public:
    explicit MonitorScope(WorkMonitor& monitor);
    ~MonitorScope();
    MonitorScope(const MonitorScope&) = delete;
    MonitorScope& operator=(const MonitorScope&) = delete;

private:
    detail::CallProgress saved_;
};

// Within the scope, progress reported as 0 to 1 maps onto the part
// [from, to] of the enclosing span: a routine made of several long parts
// gives each its own span.
class ProgressSpan {
public:
    ProgressSpan(double from, double to);
    ~ProgressSpan();
    ProgressSpan(const ProgressSpan&) = delete;
    ProgressSpan& operator=(const ProgressSpan&) = delete;

private:
    double saved_start_;
    double saved_width_;
};

}  // namespace velmara

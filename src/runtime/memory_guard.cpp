#include "runtime/memory_guard.h"

#include <unistd.h>

#include <cstdio>
#include <limits>

namespace velmara {

double physical_memory_bytes() {
    static const double bytes = [] {
        const long pages = sysconf(_SC_PHYS_PAGES);
        const long page_size = sysconf(_SC_PAGE_SIZE);
        // A system that cannot tell sets no limit.
        if (pages <= 0 || page_size <= 0) return std::numeric_limits<double>::infinity();
        return static_cast<double>(pages) * static_cast<double>(page_size);
    }();
    return bytes;
}

void check_memory_need(std::string_view routine, std::string_view argument, std::int64_t value,
                       double bytes) {
    const double available = physical_memory_bytes();
    if (!(bytes > available)) {
        return;
    }
    char sizes[96];
    std::snprintf(sizes, sizeof sizes, " needs %.1f GB, more than this machine's %.1f GB",
                  bytes / 1e9, available / 1e9);
    std::string message(routine);
    message += ": ";
    message += argument;
    message += " of ";
    message += std::to_string(value);
    message += sizes;
    throw MemoryNeedTooLarge(std::move(message));
}

}  // namespace velmara

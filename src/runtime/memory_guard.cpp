/*
 * Turns a byte count into a refusal: small sizes return at once, larger ones are compared with a
 * fresh reading of available memory, and an excess throws with both sizes in the message.
 */
#include "runtime/memory_guard.h"

#include <cstdio>

#include "runtime/available_memory.h"

namespace velmara {

namespace {

// "12.3 GB", or below a gigabyte "456.7 MB".
std::string size_text(double bytes) {
    char text[48];
    const bool gigabytes = bytes >= 1e9;
    // Decimal units: 16 MiB prints as "16.8 MB".
    std::snprintf(text, sizeof text, "%.1f %s", bytes / (gigabytes ? 1e9 : 1e6),
                  gigabytes ? "GB" : "MB");
    return text;
}

}  // namespace

void check_memory_need(std::string_view routine, std::string_view argument, std::int64_t value,
                       double bytes) {
    // Negated so that a NaN size returns here too, before the limits are read.
    if (!(bytes >= kUncheckedBytes)) {
        return;
    }
    const double available = available_memory_bytes();
    if (!(bytes > available)) {
        return;
    }
    std::string message(routine);
    message += ": ";
    message += argument;
    message += " of ";
    message += std::to_string(value);
    message += " needs " + size_text(bytes) + ", more than the " + size_text(available) +
               " available";
    throw MemoryNeedTooLarge(std::move(message));
}

}  // namespace velmara

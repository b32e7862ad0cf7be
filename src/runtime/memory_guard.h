#pragma once

// Refuses, before anything is allocated, a buffer whose size follows from
// an argument and exceeds the memory the process may still take: such a
// request could only end with an allocation failure after the work of
// filling it, or with the process killed.

#include <cstdint>
#include <new>
#include <string>
#include <string_view>
#include <utility>

namespace velmara {

// A request for more memory than the process may take.
class MemoryNeedTooLarge : public std::bad_alloc {
public:
    explicit MemoryNeedTooLarge(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

// Requests below this size pass unchecked: reading the limits would cost
// more than the work they size, and a process without this much to spare
// fails at its next allocation whatever is refused here.
inline constexpr double kUncheckedBytes = 16.0 * 1024 * 1024;

// Throws MemoryNeedTooLarge "<routine>: <argument> of <value> needs <x> GB,
// more than the <y> GB available" (MB for sizes below a gigabyte) when bytes
// exceed available_memory_bytes().
void check_memory_need(std::string_view routine, std::string_view argument, std::int64_t value,
                       double bytes);

}  // namespace velmara

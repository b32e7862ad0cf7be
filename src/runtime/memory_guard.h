#pragma once

// Refuses, before anything is allocated, a buffer whose size follows from
// an argument and exceeds the machine's physical memory: such a request
// could only end with the process killed.

#include <cstdint>
#include <new>
#include <string>
#include <string_view>
#include <utility>

namespace velmara {

// A request for more memory than the machine has.
class MemoryNeedTooLarge : public std::bad_alloc {
public:
    explicit MemoryNeedTooLarge(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

// The machine's physical memory in bytes.
double physical_memory_bytes();

// Throws MemoryNeedTooLarge "<routine>: <argument> of <value> needs <x> GB,
// more than this machine's <y> GB" when bytes exceed physical memory.
void check_memory_need(std::string_view routine, std::string_view argument, std::int64_t value,
                       double bytes);

}  // namespace velmara

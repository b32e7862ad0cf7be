#pragma once

// The memory a process may still take: what the system can hand out
// without swapping, less what limits set on the process leave it.

namespace velmara {

// The least, in bytes, of the system's available memory (MemAvailable in
// /proc/meminfo; the physical memory where the kernel does not report it),
// the room under the process's address-space and data limits (RLIMIT_AS,
// RLIMIT_DATA) and the room under its cgroup's memory limit, the file cache
// the cgroup could reclaim counted as room. Read afresh at each call.
double available_memory_bytes();

}  // namespace velmara

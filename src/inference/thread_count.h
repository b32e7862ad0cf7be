#pragma once

// How many threads one long hypergeometric sum may use.

namespace velmara {

// The most threads a sum uses, whatever the machine.
constexpr int kMaxThreads = 8;

// Lowers (or raises back) the number of threads a sum may use; 1 makes every
// sum serial. Throws std::invalid_argument unless n >= 1.
void set_num_threads(int n);

// The threads a sum may use now: the last limit set (kMaxThreads at first),
// at most the CPUs this process may run on, at most kMaxThreads.
int num_threads();

}  // namespace velmara

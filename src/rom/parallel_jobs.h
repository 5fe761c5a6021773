// Work spread over threads: each of a number of independent jobs run once,
// on the calling thread and up to Threads - 1 helpers, taken in order from
// a shared counter. The web build has no threads: there every job runs on
// the calling thread, and defaultJobs() is 1.
#pragma once

#include <cstddef>
#include <functional>

// The threads to use when none are asked for: the machine's cores (1 when
// they are unknown, and in the web build).
unsigned defaultJobs();

// Runs Work(k) once for every k below Count, in increasing order of k as
// the threads take them, and returns when all have returned. At most
// Threads threads (0 is taken as 1, and never more than Count); a helper
// that cannot be started leaves its share to the threads already running.
void runJobsInParallel(size_t Count, unsigned Threads, const std::function<void(size_t)>& Work);

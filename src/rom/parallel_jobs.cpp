/*
 * Hands out job indices from one atomic counter to the calling thread and its helpers, so a thread
 * that finishes early simply takes the next index.
 */
#include "parallel_jobs.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <vector>

#ifndef __EMSCRIPTEN__
#include <thread>
#endif

unsigned defaultJobs() {
#ifdef __EMSCRIPTEN__
  return 1;
#else
  return std::max(1u, std::thread::hardware_concurrency());
#endif
}

void runJobsInParallel(size_t Count, unsigned Threads, const std::function<void(size_t)>& Work) {
  std::atomic<size_t> next{0};
  const auto work = [&] {
    for (size_t k = next++; k < Count; k = next++) Work(k);
  };
#ifndef __EMSCRIPTEN__
  const size_t threads = std::min<size_t>(std::max(Threads, 1u), Count);
  std::vector<std::thread> helpers;
  // With a Count of 0, threads is 0 and threads - 1 would wrap around.
  helpers.reserve(threads > 0 ? threads - 1 : 0);
  for (size_t t = 1; t < threads; ++t) {
    try {
      helpers.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // the threads already started, this one among them, do the rest
    }
  }
  work();
  // Helpers use next and Work by reference, so they must end before this returns.
  for (std::thread& helper : helpers) helper.join();
#else
  (void)Threads;
  work();
#endif
}

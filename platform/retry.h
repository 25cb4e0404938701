// The one wait-and-retry loop of the hosts: a step another open stands in
// the way of is tried again, with short pauses, until a deadline.
#ifndef QUARVEL_PLATFORM_RETRY_H_
#define QUARVEL_PLATFORM_RETRY_H_

#include <algorithm>
#include <chrono>
#include <thread>

enum class ETry {
  kDone,    // the step succeeded
  kFailed,  // it failed for a reason waiting does not change
  kHeld,    // another open holds what it needs: worth trying again
};

using CRetryClock = std::chrono::steady_clock;

// The deadline `wait_ms` milliseconds from now (now itself for 0 or less).
inline CRetryClock::time_point DeadlineIn(int wait_ms) {
  return CRetryClock::now() + std::chrono::milliseconds(std::max(wait_ms, 0));
}

// Calls `attempt` (returning ETry) until it gives kDone or kFailed, or gives
// kHeld at or after `deadline`; returns its last answer. The pauses between
// tries start at 2 ms and grow to 10 ms, never past the deadline.
template <typename Attempt>
ETry RetryUntil(CRetryClock::time_point deadline, Attempt attempt) {
  auto pause = std::chrono::milliseconds(2);
  for (;;) {
    const ETry result = attempt();
    const CRetryClock::time_point now = CRetryClock::now();
    if (result != ETry::kHeld || now >= deadline) return result;
    std::this_thread::sleep_for(std::min<CRetryClock::duration>(pause, deadline - now));
    pause = std::min(pause * 2, std::chrono::milliseconds(10));
  }
}

#endif  // QUARVEL_PLATFORM_RETRY_H_

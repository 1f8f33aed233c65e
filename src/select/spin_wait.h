// Waiting by spinning, for the short waits between the workers of a step.
#pragma once

#include <sched.h>

#include <chrono>

namespace mrmr::detail {

// How long an idle worker spins before it sleeps: a selection step is often
// shorter than a sleep and a wake-up, which in a virtual machine can take
// tens of microseconds.
inline constexpr auto kSpinTime = std::chrono::microseconds(300);
// After this long a spinning thread also yields between its checks: when the
// scheduler has put it on the processor of a thread that has work (the
// caller, or a worker holding a chunk), that thread runs at once instead of
// at the end of a time slice, which would hold up the whole step and send
// every other worker to sleep.
inline constexpr auto kYieldAfter = std::chrono::microseconds(20);
// How long a spinning worker that has done its own chunks waits before it
// looks for chunks of others left unclaimed. Looking means reading other
// workers' words, lines their owners write: done at once after every job,
// it makes the owners' next claims miss, and it mostly finds nothing, since
// each owner has claimed its last chunk soon after. A worker that is not
// running, or far behind (the caller handing over the last pick), is
// relieved of its unclaimed chunks after this delay. In whole runs of
// select_mid on 12 workers, 1 us was as fast as 2 us at N = 2000,
// M = 20000 and 10% faster than no delay; at N = 100000, M = 1000, where
// printing a line is a large part of the caller's step, as fast as no delay
// and 5 to 15% faster than 2 us.
inline constexpr auto kTakeOverAfter = std::chrono::microseconds(1);

#if defined(MRMR_X86_VECTOR)
inline void cpu_relax() { __builtin_ia32_pause(); }
#else
inline void cpu_relax() {}
#endif

// Spins while `waiting()` holds, for at most `limit`; true if it stopped
// holding. The clock is read every few checks (a pause is about 20 ns here).
template <typename Waiting>
bool spin_while(Waiting waiting, std::chrono::microseconds limit = kSpinTime) {
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    for (int i = 0; i < 16; ++i) {
      if (!waiting()) return true;
      cpu_relax();
    }
    const auto spun = std::chrono::steady_clock::now() - start;
    if (spun >= limit) return false;
    if (spun >= kYieldAfter) sched_yield();
  }
}

}  // namespace mrmr::detail

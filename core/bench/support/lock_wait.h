#pragma once
// How long a lock is held, as a second thread that keeps taking it sees it.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace bench_support {

// The longest time, in milliseconds, that a second thread calling `take_and_release` (which takes the lock and lets
// it go) waited while `work` ran (which takes the lock once).
template <class Take, class Work>
double longest_wait_ms(Take take_and_release, Work work) {
  std::atomic<bool> stop{false};
  std::atomic<bool> started{false};
  double longest = 0;
  std::thread waiter([&] {
    while (!stop.load()) {
      const auto t0 = std::chrono::steady_clock::now();
      take_and_release();
      started = true;
      longest =
          std::max(longest, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
  });
  while (!started.load()) std::this_thread::yield();
  work();
  stop = true;
  waiter.join();
  return longest;
}

}  // namespace bench_support

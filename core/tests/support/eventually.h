#pragma once
// Waiting in a test for what another thread or process does: the condition is asked every `step` until it holds or
// `limit` has passed, and once more at the end, so a condition that comes true just as the time runs out counts.

#include <chrono>
#include <functional>
#include <thread>

namespace test_support {

inline bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit,
                       std::chrono::milliseconds step = std::chrono::milliseconds(2)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(step);
  }
  return done();
}

}  // namespace test_support

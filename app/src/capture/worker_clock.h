// The clock of a capture worker (the stream-recording program's readers, the capture-card thread): the time now and
// the sleeps between its steps, so that tests can run a worker on a clock of their own.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace capture {

struct WorkerClock {
  using Instant = std::chrono::steady_clock::time_point;
  std::function<Instant()> now = [] { return std::chrono::steady_clock::now(); };
  std::function<void(std::chrono::nanoseconds)> sleep = [](std::chrono::nanoseconds d) {
    std::this_thread::sleep_for(d);
  };
};

}  // namespace capture

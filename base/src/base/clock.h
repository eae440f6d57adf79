#pragma once
// The program's one clock: the steady time, the wall time, sleeps and the stop a worker's loop asks for. Every part
// that waits or measures takes a `Clock` by value, so that tests run it on a clock of their own (the test clock of
// `core/tests/support/test_clock.h`); the default members are the system's.
//
//   base::Clock clock;                                   // the system's
//   const auto deadline = clock.now() + std::chrono::seconds(2);
//   while (clock.keep_going() && clock.now() < deadline) clock.sleep(std::chrono::milliseconds(50));
//   if (!clock.wait(std::chrono::seconds(5), stop)) return;  // the stop came first

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>

namespace base {

struct Clock {
  using Instant = std::chrono::steady_clock::time_point;
  using WallTime = std::chrono::system_clock::time_point;

  // The monotonic time: intervals, deadlines and waits are measured on it.
  std::function<Instant()> steady = [] { return std::chrono::steady_clock::now(); };
  // The calendar time: only for times shown or stored (Unix milliseconds, local dates).
  std::function<WallTime()> wall = [] { return std::chrono::system_clock::now(); };
  // Sleeps for a while on this clock; a test clock moves instead of waiting.
  std::function<void(std::chrono::nanoseconds)> sleep = [](std::chrono::nanoseconds d) {
    std::this_thread::sleep_for(d);
  };
  // Waits `d`, or less when `stop` is triggered (it wakes at once); false when it was, also when it was before the
  // wait began. An empty token waits the whole time. A test clock moves instead of waiting.
  std::function<bool(std::chrono::nanoseconds, std::stop_token)> wait = [](std::chrono::nanoseconds d,
                                                                           std::stop_token stop) {
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock lock(m);
    return !cv.wait_for(lock, stop, d, [] { return false; }) && !stop.stop_requested();
  };
  // The stop: a worker's loop asks it at the top of each round and returns when it answers false (the program's own
  // loops run until the program ends).
  std::function<bool()> keep_going = [] { return true; };

  Instant now() const { return steady(); }
  // Sleeps until the steady time reaches `until`; returns at once when it already has.
  void sleep_until(Instant until) const {
    const Instant at = steady();
    if (until > at) sleep(until - at);
  }
};

}  // namespace base

#pragma once
// The tests' one clock: it stands still until a test moves it (`advance`, `set_steady`, `set_wall`) or a sleep on it
// moves it by the sleep's length at once. Steady and wall time move together. A wait (`base::Clock::wait`) moves it
// the same way, unless its stop token was triggered: then it answers false and the clock stays. On request the
// lengths of the sleeps and waits are kept (`keep_sleeps`, `sleeps`). Safe to use from several threads.
//
// `clock()` binds a `base::Clock` to it (the test clock must outlive what it is given to); `shared(ptr)` binds one
// that keeps it alive, for threads that may outlive the test's scope; `routed` lets an adaptor that blocks on a gate
// or runs a script put its own wait in.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <vector>

#include "base/clock.h"

namespace test_support {

class TestClock {
 public:
  using Instant = base::Clock::Instant;
  using WallTime = base::Clock::WallTime;

  // The defaults: 1000 hours after the steady clock's epoch, and 14 November 2023 on the wall.
  static constexpr Instant kStart{std::chrono::hours(1000)};
  static constexpr WallTime kWallStart{std::chrono::milliseconds(1'700'000'000'000)};

  explicit TestClock(Instant start = kStart, WallTime wall_start = kWallStart) : steady_(start), wall_(wall_start) {}

  Instant now() const { return steady(); }
  Instant steady() const {
    std::lock_guard lock(m_);
    return steady_;
  }
  WallTime wall() const {
    std::lock_guard lock(m_);
    return wall_;
  }
  void advance(std::chrono::nanoseconds d) {
    std::lock_guard lock(m_);
    steady_ += d;
    wall_ += std::chrono::duration_cast<WallTime::duration>(d);
  }
  void set_steady(Instant t) {
    std::lock_guard lock(m_);
    steady_ = t;
  }
  void set_wall(WallTime t) {
    std::lock_guard lock(m_);
    wall_ = t;
  }
  // Called after every sleep on the clock has moved it (outside the clock's lock).
  void on_sleep(std::function<void()> hook) {
    std::lock_guard lock(m_);
    on_sleep_ = std::move(hook);
  }
  // The loops given this clock run while `keep_going` answers true (always, by default).
  void stop_when(std::function<bool()> stop) {
    std::lock_guard lock(m_);
    stop_ = std::move(stop);
  }

  // From now on, keeps the length of every sleep and wait that moves the clock (off by default: a loop that sleeps
  // on a test clock while a test waits in real time would keep millions).
  void keep_sleeps() {
    std::lock_guard lock(m_);
    keep_sleeps_ = true;
  }
  // The lengths kept, in order.
  std::vector<std::chrono::nanoseconds> sleeps() const {
    std::lock_guard lock(m_);
    return sleeps_;
  }

  base::Clock clock() { return bind(this); }
  static base::Clock shared(const std::shared_ptr<TestClock>& clock) { return bind(clock); }
  // A clock on `time` (kept alive) whose sleeps and waits all go to `wait` instead, a sleep as a wait without a stop:
  // for an adaptor that blocks on a gate or runs a script, and moves `time` itself.
  static base::Clock routed(const std::shared_ptr<TestClock>& time,
                            std::function<bool(std::chrono::nanoseconds, std::stop_token)> wait) {
    base::Clock c = shared(time);
    c.sleep = [wait](std::chrono::nanoseconds d) { (void)wait(d, {}); };
    c.wait = std::move(wait);
    return c;
  }

 private:
  template <typename Self>
  static base::Clock bind(Self self) {
    base::Clock c;
    c.steady = [self] { return self->steady(); };
    c.wall = [self] { return self->wall(); };
    c.sleep = [self](std::chrono::nanoseconds d) { self->slept(d); };
    c.wait = [self](std::chrono::nanoseconds d, std::stop_token stop) {
      if (stop.stop_requested()) return false;
      self->slept(d);
      return true;
    };
    c.keep_going = [self] {
      std::function<bool()> stop;
      {
        std::lock_guard lock(self->m_);
        stop = self->stop_;
      }
      return !stop || !stop();
    };
    return c;
  }

  void slept(std::chrono::nanoseconds d) {
    std::function<void()> hook;
    {
      std::lock_guard lock(m_);
      steady_ += d;
      wall_ += std::chrono::duration_cast<WallTime::duration>(d);
      if (keep_sleeps_) sleeps_.push_back(d);
      hook = on_sleep_;
    }
    if (hook) hook();
  }

  mutable std::mutex m_;
  Instant steady_;
  WallTime wall_;
  std::function<void()> on_sleep_;
  std::function<bool()> stop_;
  bool keep_sleeps_ = false;
  std::vector<std::chrono::nanoseconds> sleeps_;
};

}  // namespace test_support

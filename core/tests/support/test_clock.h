#pragma once
// The tests' one clock: it stands still until a test moves it (`advance`, `set_steady`, `set_wall`) or a sleep on it
// moves it by the sleep's length at once. Steady and wall time move together. `clock()` binds a `base::Clock` to it
// (the test clock must outlive what it is given to); safe to use from several threads.

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>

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

  base::Clock clock() {
    base::Clock c;
    c.steady = [this] { return steady(); };
    c.wall = [this] { return wall(); };
    c.sleep = [this](std::chrono::nanoseconds d) {
      advance(d);
      std::function<void()> hook;
      {
        std::lock_guard lock(m_);
        hook = on_sleep_;
      }
      if (hook) hook();
    };
    c.keep_going = [this] {
      std::function<bool()> stop;
      {
        std::lock_guard lock(m_);
        stop = stop_;
      }
      return !stop || !stop();
    };
    return c;
  }

 private:
  mutable std::mutex m_;
  Instant steady_;
  WallTime wall_;
  std::function<void()> on_sleep_;
  std::function<bool()> stop_;
};

}  // namespace test_support

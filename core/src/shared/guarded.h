// A value behind its own mutex, held only for the copy in or out.
#pragma once

#include <mutex>
#include <utility>

namespace capture {

template <class T>
class Guarded {
 public:
  Guarded() = default;
  explicit Guarded(T v) : value_(std::move(v)) {}
  T get() const {
    std::lock_guard lock(m_);
    return value_;
  }
  void set(T v) {
    T old;
    {
      std::lock_guard lock(m_);
      old = std::exchange(value_, std::move(v));
    }
    // The previous value (possibly the last reference to a picture) is released outside the lock.
  }
  T take() {
    std::lock_guard lock(m_);
    return std::exchange(value_, T{});
  }
  template <class F>
  auto with(F&& f) const {
    std::lock_guard lock(m_);
    return f(value_);
  }
  // Runs f on the value under the lock (f takes no other lock, except in the nestings its record fixes).
  template <class F>
  auto update(F&& f) {
    std::lock_guard lock(m_);
    return f(value_);
  }

 private:
  mutable std::mutex m_;
  T value_{};
};

}  // namespace capture

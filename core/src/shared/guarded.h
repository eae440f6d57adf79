// A value behind its own mutex, held only for the copy in or out (the compiler checks that nothing else touches it).
#pragma once

#include <utility>

#include "base/thread_annotations.h"

namespace capture {

template <class T>
class Guarded {
 public:
  Guarded() = default;
  explicit Guarded(T v) : value_(std::move(v)) {}
  T get() const {
    base::MutexLock lock(m_);
    return value_;
  }
  void set(T v) {
    T old;
    {
      base::MutexLock lock(m_);
      old = std::exchange(value_, std::move(v));
    }
    // The previous value (possibly the last reference to a picture) is released outside the lock.
  }
  T take() {
    base::MutexLock lock(m_);
    return std::exchange(value_, T{});
  }
  template <class F>
  auto with(F&& f) const {
    base::MutexLock lock(m_);
    return f(value_);
  }
  // Runs f on the value under the lock (f takes no other lock, except in the nestings its record fixes).
  template <class F>
  auto update(F&& f) {
    base::MutexLock lock(m_);
    return f(value_);
  }

 private:
  mutable base::Mutex m_;
  T value_ QV_GUARDED_BY(m_){};
};

}  // namespace capture

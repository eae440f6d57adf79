/*
 * Sleeps on a thread of its own until an armed deadline and then fires a callback once. Arming,
 * cancelling and stopping change shared state under one mutex and notify the condition variable;
 * the loop then reads that state again. A generation counter shows it that something changed while
 * it slept.
 */
#include "qmlmainwindow/pacer.h"

#include <chrono>

PacerThread::PacerThread(std::function<std::int64_t()> now, std::function<void(long long)> wake)
    : now_(std::move(now)), wake_(std::move(wake)) {}

PacerThread::~PacerThread() = default;

void PacerThread::armWake(long long deadline) {
  {
    base::MutexLock lock(mutex_);
    if (stop_requested_) return;
    // While armed, the deadline only moves earlier: with 5000 armed, 8000 leaves 5000 and 3000
    // replaces it. A later one needs cancelWake first.
    if (!armed_ || deadline < deadline_us_) deadline_us_ = deadline;
    ++generation_;
    armed_ = true;
  }
  condition_.notify_one();
}

void PacerThread::cancelWake() {
  {
    base::MutexLock lock(mutex_);
    ++generation_;
    armed_ = false;
  }
  condition_.notify_one();
}

void PacerThread::requestStop() {
  {
    base::MutexLock lock(mutex_);
    ++generation_;
    stop_requested_ = true;
    armed_ = false;
  }
  condition_.notify_one();
}

bool PacerThread::armedAndRunning() const {
  base::MutexLock lock(mutex_);
  return armed_ && !stop_requested_;
}

void PacerThread::run() {
  base::MutexLock lock(mutex_);
  while (!stop_requested_) {
    if (!armed_) {
      condition_.wait(lock);
      continue;
    }
    const std::int64_t deadline = deadline_us_;
    const std::uint64_t generation = generation_;
    const std::int64_t remaining = deadline - now_();
    if (remaining > 0) {
      // An absolute steady-clock deadline, so spurious wake-ups and unrelated notifications do not stretch the wait.
      const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(remaining);
      bool changed = false;
      while (!stop_requested_) {
        if (condition_.wait_until(lock, until) == std::cv_status::timeout) break;
        if (stop_requested_) break;
        if (!armed_ || generation_ != generation || deadline_us_ != deadline) {
          changed = true;
          break;
        }
      }
      if (stop_requested_) break;
      // Any change (cancel, an earlier deadline, a re-arm) starts over with the state as it now is.
      if (changed || !armed_ || generation_ != generation || deadline_us_ != deadline) continue;
    }
    // Disarmed before the callback, so a deadline armed during it is kept. The mutex is released
    // because the callback may lead back to armWake, which takes it.
    armed_ = false;
    lock.unlock();
    notifyWake(now_());
    lock.lock();
  }
}

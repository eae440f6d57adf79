// An unbounded first-in-first-out queue between two threads. A send never blocks; once either end closes it, sends
// drop their item. What was queued before the close can still be taken.
//
//   auto q = std::make_shared<xbox::play::Queue<int>>();
//   q->send(1);
//   std::optional<int> v = q->receive();   // blocks until an item or the close
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

#include "base/thread_annotations.h"

namespace xbox::play {

template <class T>
class Queue {
 public:
  // False (the item dropped) when the queue is closed.
  bool send(T item) {
    {
      base::MutexLock lock(mu_);
      if (closed_) return false;
      items_.push_back(std::move(item));
    }
    cv_.notify_one();
    return true;
  }
  // The oldest item, waiting for one; nothing once the queue is closed and empty.
  std::optional<T> receive() {
    base::MutexLock lock(mu_);
    cv_.wait(lock, [&]() QV_REQUIRES(mu_) { return closed_ || !items_.empty(); });
    return pop_locked();
  }
  // The oldest item without waiting.
  std::optional<T> try_receive() {
    base::MutexLock lock(mu_);
    return pop_locked();
  }
  void close() {
    {
      base::MutexLock lock(mu_);
      closed_ = true;
    }
    cv_.notify_all();
  }

 private:
  std::optional<T> pop_locked() QV_REQUIRES(mu_) {
    if (items_.empty()) return std::nullopt;
    T v = std::move(items_.front());
    items_.pop_front();
    return v;
  }
  base::Mutex mu_;
  base::CondVar cv_;
  std::deque<T> items_ QV_GUARDED_BY(mu_);
  bool closed_ QV_GUARDED_BY(mu_) = false;
};

}  // namespace xbox::play

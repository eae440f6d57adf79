#pragma once
// The engine's worker channel: unbounded and multi-producer, one receiver. Sends never block. The channel closes for
// the receiver when the last sender is gone (what was sent before is still received); a send after the receiver is
// gone hands the message back.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "base/thread_annotations.h"

namespace engine {

namespace channel_detail {

template <class T>
struct State {
  base::Mutex m;
  base::CondVar cv;
  std::deque<T> queue QV_GUARDED_BY(m);
  std::size_t senders QV_GUARDED_BY(m) = 1;
  bool receiver QV_GUARDED_BY(m) = true;
};

}  // namespace channel_detail

template <class T>
class Receiver;

// The sending end; copies are further senders of the same channel.
template <class T>
class Sender {
 public:
  Sender(const Sender& o) : s_(o.s_) {
    if (s_) {
      base::MutexLock lock(s_->m);
      ++s_->senders;
    }
  }
  Sender(Sender&& o) noexcept : s_(std::move(o.s_)) {}
  Sender& operator=(Sender o) noexcept {
    std::swap(s_, o.s_);
    return *this;
  }
  ~Sender() { release(); }

  // Queues the message; none when it was queued, else the message itself (the receiver is gone).
  std::optional<T> send(T message) {
    if (!s_) return std::optional<T>(std::move(message));
    {
      base::MutexLock lock(s_->m);
      if (!s_->receiver) return std::optional<T>(std::move(message));
      s_->queue.push_back(std::move(message));
    }
    s_->cv.notify_one();
    return std::nullopt;
  }

 private:
  template <class U>
  friend std::pair<Sender<U>, Receiver<U>> make_channel();
  explicit Sender(std::shared_ptr<channel_detail::State<T>> s) : s_(std::move(s)) {}
  void release() noexcept {
    if (!s_) return;
    bool last = false;
    {
      base::MutexLock lock(s_->m);
      last = --s_->senders == 0;
    }
    if (last) s_->cv.notify_all();
    s_.reset();
  }
  std::shared_ptr<channel_detail::State<T>> s_;
};

enum class RecvStatus { Message, Empty, Closed };

// The receiving end; one per channel, movable.
template <class T>
class Receiver {
 public:
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& o) noexcept {
    release();
    s_ = std::move(o.s_);
    return *this;
  }
  Receiver(const Receiver&) = delete;
  ~Receiver() { release(); }

  // Waits for the next message; none once the channel is closed and empty.
  std::optional<T> recv() {
    base::MutexLock lock(s_->m);
    s_->cv.wait(lock, [&]() QV_REQUIRES(s_->m) { return !s_->queue.empty() || s_->senders == 0; });
    return pop(lock);
  }
  // Waits up to `timeout` for the next message. Status Empty: the time ran out; Closed: every sender is gone and
  // nothing is left.
  template <class Rep, class Period>
  RecvStatus recv_for(std::chrono::duration<Rep, Period> timeout, std::optional<T>& out) {
    base::MutexLock lock(s_->m);
    s_->cv.wait_for(lock, timeout, [&]() QV_REQUIRES(s_->m) { return !s_->queue.empty() || s_->senders == 0; });
    return take(lock, out);
  }
  // Takes a waiting message without waiting.
  RecvStatus try_recv(std::optional<T>& out) {
    base::MutexLock lock(s_->m);
    return take(lock, out);
  }

 private:
  template <class U>
  friend std::pair<Sender<U>, Receiver<U>> make_channel();
  explicit Receiver(std::shared_ptr<channel_detail::State<T>> s) : s_(std::move(s)) {}
  std::optional<T> pop(base::MutexLock&) QV_REQUIRES(s_->m) {
    if (s_->queue.empty()) return std::nullopt;
    std::optional<T> out(std::move(s_->queue.front()));
    s_->queue.pop_front();
    return out;
  }
  RecvStatus take(base::MutexLock& lock, std::optional<T>& out) QV_REQUIRES(s_->m) {
    out = pop(lock);
    if (out) return RecvStatus::Message;
    return s_->senders == 0 ? RecvStatus::Closed : RecvStatus::Empty;
  }
  void release() noexcept {
    if (!s_) return;
    std::deque<T> left;
    {
      base::MutexLock lock(s_->m);
      s_->receiver = false;
      left.swap(s_->queue);
    }
    s_.reset();
  }
  std::shared_ptr<channel_detail::State<T>> s_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
  auto s = std::make_shared<channel_detail::State<T>>();
  return {Sender<T>(s), Receiver<T>(std::move(s))};
}

}  // namespace engine

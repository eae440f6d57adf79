// One-shot deadline threads that wake the window: the buffered playback pacer (the frame grid of timer-owned
// playback) and the deferred present pacer. A pacer keeps the earliest deadline armed, sleeps on a condition variable
// until it (no polling), clears itself and posts the wake with its fire time; it never touches the window's state.
#pragma once

#include <QThread>

#include <cstdint>
#include <functional>

#include "base/thread_annotations.h"

class PacerThread : public QThread {
 public:
  // `now` reads the monotonic clock in microseconds; `wake` is called on the pacer's thread with the fire time, with
  // no lock held (it only posts to the window).
  PacerThread(std::function<std::int64_t()> now, std::function<void(long long)> wake);
  ~PacerThread() override;

  // Any thread.
  void armWake(long long deadline);
  void cancelWake();
  void requestStop();
  // Whether a deadline is armed and the pacer is not stopping.
  bool armedAndRunning() const;

 protected:
  void run() override;
  void notifyWake(long long fire_time) { wake_(fire_time); }

 private:
  std::function<std::int64_t()> now_;
  std::function<void(long long)> wake_;
  mutable base::Mutex mutex_;
  base::CondVar condition_;
  bool stop_requested_ QV_GUARDED_BY(mutex_) = false;
  bool armed_ QV_GUARDED_BY(mutex_) = false;
  std::int64_t deadline_us_ QV_GUARDED_BY(mutex_) = 0;
  std::uint64_t generation_ QV_GUARDED_BY(mutex_) = 0;
};

class BufferedPlaybackPacerThread : public PacerThread {
 public:
  using PacerThread::PacerThread;
};

class DeferredPresentPacerThread : public PacerThread {
 public:
  using PacerThread::PacerThread;
};

// The Steam Deck's haptics worker: it lives on a thread of its own at time-critical priority, queues the left and right
// packets the session cuts from each 10 ms haptics block, and every 40 ms turns the next 40 ms of each side into one
// pulse train on the handheld's actuator (under the session's Steam Deck mutex, which the GUI thread's poll skips
// rather than waits for).
#pragma once

#include <QMetaType>
#include <QObject>

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "rovend/log.h"
#include "rovend/sdeck.h"

class QTimer;

// 10 ms of one side at 3000 Hz, stamped with the monotonic milliseconds of the block's arrival.
struct haptic_packet_t {
  int16_t haptic_buf[30];
  uint64_t timestamp;
};
Q_DECLARE_METATYPE(haptic_packet_t)

// The handle's haptics calls and the clock the worker uses (the module's and the monotonic clock unless tests set
// them).
struct SdeckHapticsCalls {
  std::function<int(sdeck_t*, uint32_t window)> init = sdeck_haptic_init;
  std::function<void(sdeck_t*)> fini = sdeck_haptic_fini;
  std::function<int(sdeck_t*, uint8_t side, const int16_t* samples, uint32_t count, uint32_t rate)> play =
      play_pcm_haptic;
  std::function<uint64_t()> now_ms;  // null: rovend_time_now_monotonic_us() / 1000
  int window_ms = 40;
};

class SdeckHapticsWorker : public QObject {
  Q_OBJECT
 public:
  // Neither the handle nor the mutex nor the log is owned.
  SdeckHapticsWorker(sdeck_t* handle, std::mutex* handle_mutex, rovend_log_t* log, SdeckHapticsCalls calls = {});
  ~SdeckHapticsWorker() override;

  bool started() const { return started_; }
  size_t queued(bool left) const { return left ? left_queue_.size() : right_queue_.size(); }

 public slots:
  void Start();
  void ProcessQueuedHaptics();
  void PushPackets(haptic_packet_t left, haptic_packet_t right);
  // Stops the timer and drops the queues and buffers.
  void Clear();

 signals:
  // Start failed: the session removes the worker and its thread.
  void StartFailed();

 private:
  void ProcessSide(std::deque<haptic_packet_t>& queue, std::vector<int16_t>& buffer, bool& skip, uint8_t side);
  uint64_t Now() const;

  sdeck_t* handle_;
  std::mutex* handle_mutex_;  // the session's sdeck_mutex (it owns it), held around each call on handle_
  rovend_log_t* log_;
  SdeckHapticsCalls calls_;
  QTimer* timer_ = nullptr;
  std::deque<haptic_packet_t> left_queue_, right_queue_;  // at most 20 each, the oldest dropped
  std::vector<int16_t> left_buffer_, right_buffer_;
  uint32_t window_size_ = 0;
  uint64_t next_time_ = 0;
  bool left_skip_ = false, right_skip_ = false;
  bool started_ = false;
};

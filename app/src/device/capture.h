// The capture-card thread: it opens the named device, settles on a format by trying the best ones in turn, and then
// reads frames, storing those that are due in the main slot and, while somebody watches, in the full-picture or raw
// slot; its status line says what it captures or why it stopped. Every read waits at most `read_wait`, so a stop is
// seen within that time even when the device sends nothing. Picture buffers go round through one pool per thread:
// the device fills buffers taken from it, and the stored pictures give theirs back once their readers let go. Also the
// one-frame grab of the command-line tool.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "base/result.h"
#include "capture/state.h"
#include "capture/supervisor.h"
#include "capture/worker_clock.h"
#include "device/formats.h"

namespace device {

struct CaptureSetup {
  std::shared_ptr<DeviceSystem> system;
  std::string name;
  capture::StatePtr state;
  bool four_k = false;
  capture::WorkerClock clock;
  std::chrono::milliseconds read_wait = std::chrono::milliseconds(250);
  bool debug = false;  // the diagnostic lines on standard error (QUORVEL_DEBUG)
  // Where the diagnostic lines go instead of standard error (tests).
  std::function<void(const std::string&)> debug_line;
};

// The read loop's timing for the once-a-second diagnostic line (only with `debug`): reads, waits for the device and
// the loop's own work on the frames it used, in the current window; the first read's time and timestamp for the drift
// between the clock and the device's timestamps.
struct ReadStats {
  using Instant = capture::WorkerClock::Instant;
  using Duration = Instant::duration;
  Instant window_start{};
  std::uint32_t reads = 0;
  std::uint32_t copies_skipped = 0;  // pictures for the watchers not stored because they equalled the last one
  Duration wait_total{}, wait_max{};
  Duration work_total{}, work_max{};
  std::optional<Instant> first_read;
  std::int64_t first_timestamp = 0;  // 100-ns units
};

// Notes one read (the time spent waiting for it and its timestamp); once a whole second has passed since the window's
// start, gives the report line and starts a new window.
std::optional<std::string> note_timing(ReadStats& stats, ReadStats::Instant now, ReadStats::Duration waited,
                                       std::int64_t timestamp);

// Adds one frame's work to the window.
void note_work(ReadStats& stats, ReadStats::Duration work);

// The thread's body; returns when the stop flag is set or the device is done.
void run_capture(const CaptureSetup& setup, const std::atomic<bool>& stop);

// A running capture-card thread (owned by the capture supervisor, or by a one-frame grab).
class CaptureWorker : public capture::Worker {
 public:
  explicit CaptureWorker(CaptureSetup setup);
  ~CaptureWorker() override;
  bool finished() const override;
  void stop() override;

 private:
  std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<bool>> done_ = std::make_shared<std::atomic<bool>>(false);
  std::thread thread_;
};

std::unique_ptr<CaptureWorker> spawn_capture(CaptureSetup setup);

// The capture supervisor's port that starts the thread for a device.
using StartPort = std::function<capture::WorkerPtr(const std::string& name, const capture::StatePtr& state,
                                                   bool picture_4k)>;
StartPort supervisor_port(std::shared_ptr<DeviceSystem> system, capture::WorkerClock clock = {});

// One frame from the device on a fresh capture state: the first stored frame, or "no frame from the device: " and the
// status the thread left once it ended or 8 s passed.
base::Result<capture::FramePtr> grab_once(std::shared_ptr<DeviceSystem> system, const std::string& name,
                                          capture::WorkerClock clock = {});

}  // namespace device

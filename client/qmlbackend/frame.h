// The road of a decoded picture from the session's decoder to the window: pulled on the back-end's "frame" thread,
// made presentable (Vulkan hardware pictures pass unchanged unless zero-copy is off, other hardware pictures are
// copied to system memory, each format's copy and failure logged once per session), timed for the verbose log, and
// handed to the window.
//
// Threads: `Handle`/`Prepare` run on the frame thread only; `ResetForSession`/`ResetAtEnd` on the GUI thread. The
// format sets are guarded by `presentation_mutex_`; the recovered flag is an atomic.
#pragma once

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>

#include "base/clock.h"
#include "base/thread_annotations.h"
#include "rovend/ffmpegdecoder.h"

extern "C" {
#include <libavutil/frame.h>
}

class FramePath {
 public:
  // av_hwframe_transfer_data
  using Transfer = std::function<int(AVFrame* dst, const AVFrame* src)>;
  // Takes the picture (and its ownership) with the frames lost and the hand-off time in microseconds.
  using Deliver = std::function<void(rovend_ffmpeg_frame_t frame, int frames_lost, long long handoff_us)>;

  // The clock's steady time, in microseconds, times the pictures and their hand-off (the system's clock reads the
  // monotonic time of the protocol library's `rovend_time_now_monotonic_us`).
  explicit FramePath(base::Clock clock = {}, Transfer transfer = nullptr);

  // GUI thread: a new session ("settings/use_zero_copy" read by the caller), and a session's end.
  void ResetForSession(bool zero_copy_disabled);
  void ResetAtEnd();

  // Frame thread: pulls the newest picture of `decoder` and hands it on.
  void OnFrameAvailable(rovend_ffmpeg_decoder_t* decoder, const Deliver& deliver);
  // Frame thread: one pulled picture (steps after the pull).
  void Handle(rovend_ffmpeg_frame_t frame, std::int32_t frames_lost, const Deliver& deliver);
  // Frame thread: whether the picture can be presented (it may be replaced by its copy in system memory).
  bool Prepare(rovend_ffmpeg_frame_t& frame);

 private:
  struct DeliveryStats {
    std::int64_t last_us = 0, window_start_us = 0, min = 0, max = 0, sum = 0, count = 0, lost = 0, recovered = 0;
  };
  struct PtsStats {
    double last_pts = -1.0;
    std::int64_t window_start_us = 0, min = 0, max = 0, sum = 0, count = 0, dmin = 0, dmax = 0, dsum = 0, dcount = 0;
  };
  void FeedDelivery(std::int64_t now, std::int32_t lost, bool recovered);
  void FeedPts(std::int64_t now, double pts, double duration);
  std::int64_t NowUs() const;

  base::Clock clock_;
  Transfer transfer_;
  std::atomic<bool> zero_copy_disabled_{false};
  base::Mutex presentation_mutex_;
  std::set<int> transfer_logged_formats_ QV_GUARDED_BY(presentation_mutex_);  // guarded by presentation_mutex_
  std::set<int> transfer_failed_formats_ QV_GUARDED_BY(presentation_mutex_);  // guarded by presentation_mutex_
  std::atomic<int> frame_recovered_pending_{0};
  DeliveryStats delivery_;  // frame thread only
  PtsStats pts_;            // frame thread only
};

// Verbose renderer logging: ROVEND_VERBOSE_LOG_NOISE is 1 and debug output of "rovend.gui" is on.
bool VerboseLogNoise();

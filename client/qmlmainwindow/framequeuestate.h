// The libplacebo frame queue of the window and its timeline: the pts origin, the clock anchor, the roll-back marks,
// the depth figures and the Custom preset's option set.
//
// Owner: the render thread; each pass holds `mutex` while it mixes from the queue and marks `in_use_by_render` until
// it is done with the mixed frames. The picture intake (GUI thread) pushes into the queue and the session reset (GUI
// thread) clears it, both under `mutex` (taken before the pending queue's mutex). The atomics are written under
// `mutex` or by their one writer and read anywhere without it.
#pragma once

#include <libplacebo/utils/frame_queue.h>

#include <atomic>
#include <cstdint>
#include <mutex>

#include "placebo/render_options.h"

// The frame queue's state as one reading (tests and diagnostics).
struct QueueState {
  double origin = -1;
  std::int64_t origin_us = -1;
  double newest_queued_pts = -1;
  bool anchored = false;
  std::int64_t anchor_us = 0;
  bool rollback_pending = false;
  bool preserve_on_rollback = false;
  int frames = 0;
  int reset_count = 0;
  bool reset_queued = false;
  bool seed_wanted = false;
  unsigned long long seed_id = 0;
  bool renderer_cache_flush = false;
  double frame_interval_ms = 0;
};

class FrameQueueState {
 public:
  // Tests playing the render thread: its in-use mark and the frame count.
  void setInUseByRender(bool in_use) { in_use_by_render.store(in_use ? 1 : 0); }
  void setFrameCount(int frames) { frame_count.store(frames); }
  int resetCount() const { return reset_count.load(); }

  // Guards the calls on `placebo` and the timeline values below; the render thread owns it (see the top).
  // A standard mutex: it is taken with a timed locker and handed between the intake's steps as a std::unique_lock.
  std::mutex mutex;
  pl_queue placebo = nullptr;  // created and destroyed by the GUI thread around the render thread's use
  // A render pass holds the queue (and the frames it mixed from it); the stream-state reset waits for it.
  std::atomic<int> in_use_by_render{0};
  std::atomic<int> reset_count{0};
  double newest_pts = -1.0;           // under mutex
  std::int64_t clock_anchor_us = 0;   // under mutex
  bool clock_anchored = false;        // under mutex
  bool rollback_pending = false;      // under mutex
  bool preserve_on_rollback = false;  // under mutex
  double pts_origin = -1.0;           // under mutex
  std::atomic<std::int64_t> pts_origin_us{-1};  // pts_origin in µs for readers without the mutex (-1: none)
  std::atomic<double> depth_average{0};
  std::atomic<int> backlog{0};
  std::atomic<int> cached_depth{0};
  std::atomic<int> frame_count{0};  // frames in the libplacebo queue (4.208 does not count them)
  // The Custom preset's option set: rebuilt and read on the render thread, written under mutex.
  placebo_compat::RenderOptions custom_options;
};

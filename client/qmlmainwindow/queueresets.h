// The frame queue's resets and the pictures kept across them: the reset marks, the reset seed (the picture that starts
// the queue again after a reset) and the snapshot of the last picture shown (replayed while nothing newer comes).
//
// Owner: the GUI thread, which asks for resets (queuePlaceboReset) and stores the seed; the render thread runs the
// reset, takes the seed and replays the snapshot. The seed and the snapshot sit behind their own mutexes, never held
// with another window mutex; the marks are atomics any thread reads.
#pragma once

#include <atomic>
#include <cstdint>

#include "base/thread_annotations.h"

extern "C" {
struct AVFrame;
}

class QueueResets {
 public:
  std::atomic<int> preserve_timeline_requested{0};
  std::atomic<int> seed_wanted{0};
  std::atomic<unsigned long long> seed_id{0};
  std::atomic<unsigned long long> generation{0};
  std::atomic<std::int64_t> last_reset_ms{0};
  std::atomic<int> renderer_cache_flush_requested{0};

  base::Mutex seed_mutex;
  AVFrame* seed_frame QV_GUARDED_BY(seed_mutex) = nullptr;  // owned
  double seed_pts QV_GUARDED_BY(seed_mutex) = 0;
  float seed_duration QV_GUARDED_BY(seed_mutex) = 0;
  unsigned long long seed_frame_id QV_GUARDED_BY(seed_mutex) = 0;

  base::Mutex snapshot_mutex;
  AVFrame* snapshot_frame QV_GUARDED_BY(snapshot_mutex) = nullptr;           // owned
  AVFrame* snapshot_fallback_frame QV_GUARDED_BY(snapshot_mutex) = nullptr;  // owned; a software copy when needed
  double snapshot_pts QV_GUARDED_BY(snapshot_mutex) = 0;
  float snapshot_duration QV_GUARDED_BY(snapshot_mutex) = 0;
};

// The frame queue's resets and the pictures kept across them: the reset marks, the reset seed (the picture that starts
// the queue again after a reset) and the snapshot of the last picture shown (replayed while nothing newer comes).
//
// Owner: the GUI thread, which asks for resets (queuePlaceboReset) and stores the seed; the render thread runs the
// reset, takes the seed and replays the snapshot. The seed and the snapshot sit behind mutexes of their own, never
// held with another window mutex; the marks are atomics any thread reads.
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

  // Any thread. The seed: a clone of `frame` for reset `id` (not 0); false when there is nothing to store, or when a
  // seed of the same id holds a picture as late or later.
  bool storeSeed(const AVFrame* frame, double pts, float duration, unsigned long long id);
  // Takes the seed of reset `id` (null when there is none; a seed of another id is freed).
  AVFrame* takeSeed(unsigned long long id, double& pts, float& duration);
  bool hasSeed(unsigned long long* id = nullptr, double* pts = nullptr);
  void clearSeed();
  // The snapshot: takes both pictures (either may be null) in place of the kept ones, which are freed.
  void replaceSnapshot(AVFrame* primary, AVFrame* fallback, double pts, float duration);
  // A clone of the kept picture to replay (the fallback when there is one); null when none is kept.
  AVFrame* cloneSnapshot(double& pts, float& duration);
  bool hasSnapshot(double* pts = nullptr);
  void clearSnapshot();

 private:
  base::Mutex seed_mutex_;
  AVFrame* seed_frame_ QV_GUARDED_BY(seed_mutex_) = nullptr;  // owned
  double seed_pts_ QV_GUARDED_BY(seed_mutex_) = 0;
  float seed_duration_ QV_GUARDED_BY(seed_mutex_) = 0;
  unsigned long long seed_frame_id_ QV_GUARDED_BY(seed_mutex_) = 0;

  base::Mutex snapshot_mutex_;
  AVFrame* snapshot_frame_ QV_GUARDED_BY(snapshot_mutex_) = nullptr;           // owned
  AVFrame* snapshot_fallback_frame_ QV_GUARDED_BY(snapshot_mutex_) = nullptr;  // owned; a software copy when needed
  double snapshot_pts_ QV_GUARDED_BY(snapshot_mutex_) = 0;
  float snapshot_duration_ QV_GUARDED_BY(snapshot_mutex_) = 0;
};

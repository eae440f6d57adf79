// The reset seed's and the snapshot's slots: each holds clones of its own, behind its own mutex.
extern "C" {
#include <libavutil/frame.h>
}

#include <utility>

#include "qmlmainwindow/queueresets.h"

namespace {
// Timestamps this close count as the same picture: with a seed kept at 10.0, one of the same id at
// 10.0000005 is refused, while one at 10.001 replaces it.
constexpr double kSeedPtsTolerance = 1e-6;
}  // namespace

bool QueueResets::storeSeed(const AVFrame* frame, double pts, float duration, unsigned long long id) {
  if (!frame || id == 0) return false;
  // Cloned before the lock is taken, so the copy does not lengthen the hold; from here on each
  // exit must either store the clone or free it.
  AVFrame* clone = av_frame_clone(frame);
  if (!clone) return false;
  base::MutexLock lock(seed_mutex_);
  if (seed_frame_ && seed_frame_id_ == id && pts <= seed_pts_ + kSeedPtsTolerance) {
    av_frame_free(&clone);
    return false;
  }
  av_frame_free(&seed_frame_);
  seed_frame_ = clone;
  seed_pts_ = pts;
  seed_duration_ = duration;
  seed_frame_id_ = id;
  return true;
}

AVFrame* QueueResets::takeSeed(unsigned long long id, double& pts, float& duration) {
  base::MutexLock lock(seed_mutex_);
  if (!seed_frame_) return nullptr;
  // A seed left from another reset is dropped here, so it cannot start the queue for the wrong
  // one; `pts` and `duration` stay untouched.
  if (seed_frame_id_ != id) {
    av_frame_free(&seed_frame_);
    seed_frame_id_ = 0;
    return nullptr;
  }
  pts = seed_pts_;
  duration = seed_duration_;
  seed_frame_id_ = 0;
  // Ownership passes to the caller and the slot becomes null, so a second take returns null.
  return std::exchange(seed_frame_, nullptr);
}

bool QueueResets::hasSeed(unsigned long long* id, double* pts) {
  base::MutexLock lock(seed_mutex_);
  if (id) *id = seed_frame_id_;
  if (pts) *pts = seed_pts_;
  return seed_frame_ != nullptr;
}

void QueueResets::clearSeed() {
  base::MutexLock lock(seed_mutex_);
  av_frame_free(&seed_frame_);
  seed_pts_ = 0;
  seed_duration_ = 0;
  seed_frame_id_ = 0;
}

void QueueResets::replaceSnapshot(AVFrame* primary, AVFrame* fallback, double pts, float duration) {
  base::MutexLock lock(snapshot_mutex_);
  // The kept pictures are freed first, so the caller must not pass those same pointers back in,
  // nor free the new ones afterwards.
  av_frame_free(&snapshot_frame_);
  av_frame_free(&snapshot_fallback_frame_);
  snapshot_frame_ = primary;
  snapshot_fallback_frame_ = fallback;
  snapshot_pts_ = pts;
  snapshot_duration_ = duration;
}

AVFrame* QueueResets::cloneSnapshot(double& pts, float& duration) {
  base::MutexLock lock(snapshot_mutex_);
  AVFrame* source = snapshot_fallback_frame_ ? snapshot_fallback_frame_ : snapshot_frame_;
  if (!source) return nullptr;
  // The clone can be null when allocation fails although both outputs are written, so callers must
  // test the returned pointer.
  AVFrame* clone = av_frame_clone(source);
  pts = snapshot_pts_;
  duration = snapshot_duration_;
  return clone;
}

bool QueueResets::hasSnapshot(double* pts) {
  base::MutexLock lock(snapshot_mutex_);
  if (pts) *pts = snapshot_pts_;
  return snapshot_frame_ != nullptr;
}

void QueueResets::clearSnapshot() {
  base::MutexLock lock(snapshot_mutex_);
  av_frame_free(&snapshot_frame_);
  av_frame_free(&snapshot_fallback_frame_);
}

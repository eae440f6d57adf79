// The pending-frame queue: pictures that cannot enter the libplacebo queue at once wait here, the newest kept, every
// picture freed exactly once and every one thrown away unshown counted (the warm-up picture never is).
extern "C" {
#include <libavutil/frame.h>
}

#include <QByteArray>

#include "qmlmainwindow/gpu.h"
#include "qmlmainwindow/qmlmainwindow.h"
#include "qmlmainwindow/diagnostics.h"
#include "rovend/ffmpegdecoder.h"

namespace {
// Takes pictures in from the decoder side, parks them behind whatever already waits and wakes the
// renderer. A store first settles who owns the picture, then places, replaces or rejects it under
// the pending mutex, and only after unlocking logs, refreshes the shown age and asks for a pass.
// Release requests and the age have their own small paths, which share the marks and the slot with
// the store.
constexpr double kPtsTolerance = PendingFrames::kPtsTolerance;
}  // namespace

bool QmlMainWindow::storePendingFrame(rovend_ffmpeg_frame_t& frame, bool take_ownership, bool warmup) {
  if (!frame.frame) return false;
  AVFrame* picture = take_ownership ? frame.frame : av_frame_clone(frame.frame);
  if (!picture) return false;
  // Only tried, so the intake does not wait for a thread that holds the frame queue. On failure
  // the origin and depth come from the atomics instead, where 2500000 us reads as 2.5 s and a
  // negative origin as -1.
  std::unique_lock queue_lock(queue_.mutex, std::try_to_lock);
  double origin;
  int depth;
  if (queue_lock.owns_lock()) {
    origin = queue_.pts_origin;
    depth = queue_.frame_count.load();
  } else {
    const std::int64_t origin_us = queue_.pts_origin_us.load();
    origin = origin_us < 0 ? -1.0 : static_cast<double>(origin_us) / 1e6;
    depth = queue_.cached_depth.load();
  }
  std::unique_lock lock(pending_.mutex);
  const bool had_pending = pending_.slot.frame != nullptr;
  const std::int64_t stored_at = now();
  const PendingFrameEntry entry{picture, frame.pts, static_cast<float>(frame.duration), origin, stored_at, warmup};
  auto drop = [this](PendingFrameEntry& e, bool counted) {
    if (counted && !e.warmup) dropped_frame_accumulator_.fetch_add(1);
    av_frame_free(&e.frame);
  };
  if (!PendingFrames::overflowEnabled()) {
    for (PendingFrameEntry& e : pending_.overflow) {
      logDroppedFrameReason("pending_overflow_disabled_drop", 0, e.pts, "overflow disabled");
      drop(e, true);
    }
    pending_.overflow.clear();
  }
  if (!pending_.slot.frame) {
    pending_.slot = entry;
  } else if (pending_.slot.warmup && !warmup) {
    // A real picture replaces the warm-up one whatever their pts, and the loss is not counted.
    drop(pending_.slot, false);
    pending_.slot = entry;
  } else {
    // The overflow ascends in pts, so its back is the newest waiting picture, or the slot's when
    // it is empty.
    const double newest = pending_.overflow.empty() ? pending_.slot.pts : pending_.overflow.back().pts;
    if (frame.pts <= newest + kPtsTolerance) {
      logDroppedFrameReason("stale_pending_reject", 0, frame.pts, "before pending insert");
      qCInfo(rovendGui).nospace() << "Dropping stale pending frame before overflow insert frame_pts=" << frame.pts
                                  << " newest_pending_pts=" << newest;
      dropped_frame_accumulator_.fetch_add(1);
      // Frees the clone or the picture taken over; in the latter case the caller's pointer is
      // cleared too, so that it cannot be freed twice.
      av_frame_free(&picture);
      if (take_ownership) frame.frame = nullptr;
      return false;
    }
    if (PendingFrames::overflowEnabled()) {
      // With the slot at 1.0 and the overflow at 1.1 and 1.2, a picture at 1.3 evicts 1.1 and
      // leaves 1.0, 1.2, 1.3.
      if (pending_.overflow.size() >= 2) {
        logDroppedFrameReason("pending_overflow_evict", 0, pending_.overflow.front().pts, "overflow queue full");
        drop(pending_.overflow.front(), true);
        pending_.overflow.pop_front();
      }
      pending_.insertOverflowLocked(entry);
    } else {
      logDroppedFrameReason("pending_overflow_disabled_replace", 0, pending_.slot.pts, "overflow disabled");
      drop(pending_.slot, true);
      pending_.slot = entry;
    }
  }
  pending_.present.store(1);
  pending_.update_requested.store(1);
  // Must come before refreshPendingFrameAge(), which locks this non-recursive mutex again. From
  // here another thread may take and free the picture, so the code below reads only the copied
  // values of `entry`, not its frame.
  lock.unlock();
  if (!warmup && !stream_.has_video.load() && quick_.video_reveal_requested.load() == 0)
    quick_.video_reveal_requested.store(1);
  if (queue_lock.owns_lock()) queue_lock.unlock();
  if (take_ownership) frame.frame = nullptr;
  {
    const int limit = effectiveQueueDepthLimit();
    bool active, scheduled, pending;
    requests_.renderFlags(active, scheduled, pending);
    logPendingFrameTransition(had_pending ? "stored_append" : "stored_set", true, entry.pts, 0, depth, limit, active,
                              scheduled, pending, had_pending);
    logPendingFrameLifecycle("stored", entry.pts, entry.duration, 0, renderIdleUs(stored_at), depth, limit, active,
                             depth < limit);
  }
  refreshPendingFrameAge();
  bool busy = requests_.render_active.load() != 0;
  {
    base::MutexLock schedule(requests_.mutex);
    busy = busy || requests_.render_scheduled || requests_.render_pending;
  }
  // A pass that is active, scheduled or pending makes another request unnecessary here.
  if (!busy) requestRender(false, PendingFrame);
  return true;
}

void QmlMainWindow::queuePendingFrameRelease() {
  if (pending_.present.load() == 0) return;
  // The exchange lets only the first of several requests stamp the time and ask for a pass, until
  // the mark is cleared again.
  if (pending_.release_requested.exchange(1) != 0) return;
  pending_.release_requested_at_us.store(now());
  requestRender(false, PendingFrame);
}

double QmlMainWindow::pendingFrameAge() const {
  base::MutexLock lock(pending_.age_mutex);
  return pending_.age;
}

void QmlMainWindow::updatePendingFrameAge(double seconds) {
  {
    base::MutexLock lock(pending_.age_mutex);
    pending_.age = std::max(seconds, 0.0);
  }
  // Emitted after the unlock, so a directly connected slot can call pendingFrameAge() without
  // locking the same mutex twice.
  emit pendingFrameAgeChanged();
}

void QmlMainWindow::refreshPendingFrameAge() {
  double age = 0;
  {
    std::lock_guard lock(pending_.mutex);
    const std::int64_t t = now();
    // An empty slot, an unset time or one not yet past gives age 0; a picture stored 16000 us ago
    // gives 0.016.
    if (pending_.slot.frame && pending_.slot.storedAtUs != 0 && pending_.slot.storedAtUs < t)
      age = static_cast<double>(t - pending_.slot.storedAtUs) / 1e6;
  }
  updatePendingFrameAge(age);
}

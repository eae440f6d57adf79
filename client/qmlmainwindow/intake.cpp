// Picture intake: every decoded picture handed to the window is kept in the direct slot, pushed into the libplacebo
// frame queue on its timeline, or parked in the pending-frame queue, never waiting for the render thread's queue
// update; every picture has exactly one owner and every one thrown away unshown is counted.
extern "C" {
#include <libavutil/frame.h>
}

#include <QByteArray>
#include <QThread>

#include <cmath>
#include <limits>

#include "qmlmainwindow/diagnostics.h"
#include "qmlmainwindow/gpu.h"
#include "qmlmainwindow/qmlmainwindow.h"
#include "qmlmainwindow/queueframes.h"

namespace {
constexpr double kPtsTolerance = 1e-6;
}  // namespace

int QmlMainWindow::effectiveQueueDepthLimit() const {
  const QByteArray value = qgetenv("ROVEND_TEST_QUEUE_DEPTH");  // under Qt's environment lock (read on any thread)
  if (value.isNull()) return 2;
  bool ok = false;
  const int n = value.toInt(&ok, 10);
  return ok && n > 0 ? std::max(n, 2) : 2;
}

void QmlMainWindow::updateQueueDepthAverage(int depth) {
  double old = queue_.depth_average.load();
  while (!queue_.depth_average.compare_exchange_weak(old, 0.85 * old + 0.15 * depth)) {
  }
  emit queueDepthAverageChanged();
}

void QmlMainWindow::resetQueueDepthTracking() {
  queue_.depth_average.store(0);
  queue_.cached_depth.store(0);
  queue_.backlog.store(0);
  emit queueDepthAverageChanged();
}

double QmlMainWindow::queuePtsOriginCached() const {
  const std::int64_t us = queue_.pts_origin_us.load();
  return us < 0 ? -1.0 : static_cast<double>(us) / 1e6;
}

void QmlMainWindow::setQueuePtsOriginCached(double seconds) {
  queue_.pts_origin_us.store(seconds < 0 ? -1 : static_cast<std::int64_t>(std::trunc(seconds * 1e6 + 0.5)));
}

std::int64_t QmlMainWindow::renderIdleUs(std::int64_t t) const {
  const std::int64_t end = pass_.last_render_end_us.load();
  return end == 0 ? -1 : std::max<std::int64_t>(0, t - end);
}

QmlMainWindow::QueueState QmlMainWindow::queueState() {
  QueueState s;
  std::lock_guard lock(queue_.mutex);
  s.origin = queue_.pts_origin;
  s.origin_us = queue_.pts_origin_us.load();
  s.newest_queued_pts = queue_.newest_pts;
  s.anchored = queue_.clock_anchored;
  s.anchor_us = queue_.clock_anchor_us;
  s.rollback_pending = queue_.rollback_pending;
  s.preserve_on_rollback = queue_.preserve_on_rollback;
  s.frames = queue_.frame_count.load();
  s.reset_count = queue_.reset_count.load();
  s.reset_queued = placebo_reset_queued_.load() != 0;
  s.seed_wanted = resets_.seed_wanted.load() != 0;
  s.seed_id = resets_.seed_id.load();
  s.renderer_cache_flush = resets_.renderer_cache_flush_requested.load() != 0;
  s.frame_interval_ms = stream_.frame_interval_ms.load();
  return s;
}

AVFrame* QmlMainWindow::takeDirectFrame() {
  base::MutexLock lock(direct_.mutex);
  return std::exchange(direct_.newest, nullptr);
}

// A restart of the queue's timeline at `pts` (queue_.mutex held): the queue emptied, the origin moved to the picture,
// the clock unanchored; older pending pictures are pruned. The emptied queue numbers its pictures from 0 again, so the
// renderer's cache, which holds what it drew under the old numbers, is flushed before the next picture is drawn (kept,
// it shows the old picture in place of the new one with the same number).
void QmlMainWindow::restartTimelineLocked(double pts) {
  if (queue_.placebo) pl_queue_reset(queue_.placebo);
  ++queue_.reset_count;
  queue_.rollback_pending = false;
  resets_.renderer_cache_flush_requested.store(1);
  resetQueueDepthTracking();
  queue_.clock_anchor_us = 0;
  queue_.clock_anchored = false;
  queue_.pts_origin = pts;
  queue_.pts_origin_us.store(pts < 0 ? -1 : std::llround(pts * 1e6));
  queue_.newest_pts = -1.0;
  if (pts >= 0) {
    std::lock_guard lock(pending_.mutex);
    pending_.pruneBeforeLocked(pts);
  }
}

void QmlMainWindow::revealOnStore() {
  if (!stream_.has_video.load() && quick_.video_reveal_requested.load() == 0) quick_.video_reveal_requested.store(1);
}

// Parks a picture in the pending-frame queue (ownership taken); a stored stream picture becomes the snapshot and may
// ask for the reveal.
bool QmlMainWindow::storeWithSnapshot(rovend_ffmpeg_frame_t& p, bool warmup) {
  const bool stored = storePendingFrame(p, true, warmup);
  if (stored) {
    snapshotPendingFrame();
    if (!warmup) revealOnStore();
  }
  if (p.frame) av_frame_free(&p.frame);
  return stored;
}

void QmlMainWindow::recoveredCheck(double pts, float duration) {
  std::unique_lock lock(queue_.mutex);
  const double origin = queue_.pts_origin;
  double position = origin;
  if (queue_.clock_anchored && queue_.clock_anchor_us != 0)
    position = origin + static_cast<double>(now() - queue_.clock_anchor_us) / 1e6;
  const bool behind = origin < 0 || position > pts + kPtsTolerance;
  lock.unlock();
  if (!behind) return;
  if (placebo_reset_queued_.load() == 0) {
    logPtsRollback("presentFrame/recovered", pts, origin, true, duration * 1000.0);
    queuePlaceboReset(true);
  }
  storeResetSeedFromPendingFrame(resets_.seed_id.load());
}

void QmlMainWindow::clearStalePendingAfterPush(double pts) {
  bool dropped = false;
  {
    std::lock_guard lock(pending_.mutex);
    while (pending_.slot.frame && pending_.slot.pts <= pts + kPtsTolerance) {
      logDroppedFrameReason("stale_pending_frame", 0, pending_.slot.pts, "replaced by newer direct queue submission");
      qCInfo(rovendGui).nospace() << "Dropping stale pending frame after newer direct queue submission pending_pts="
                                  << pending_.slot.pts << " queued_pts=" << pts;
      dropped_frame_accumulator_.fetch_add(1);
      av_frame_free(&pending_.slot.frame);
      pending_.slot = PendingFrameEntry{};
      if (!pending_.promoteFromOverflowLocked()) {
        pending_.release_requested.store(0);
        pending_.release_requested_at_us.store(0);
      }
      logPendingFrameTransition("stale_clear", pending_.slot.frame != nullptr, pts, 0, queue_.cached_depth.load(),
                                effectiveQueueDepthLimit(), requests_.render_active.load() != 0, false, false, true);
      dropped = true;
    }
  }
  if (dropped) refreshPendingFrameAge();
}

// What the intake's gate decides a picture by: the queue's room, the render flags and the pending slot.
struct QmlMainWindow::IntakeGate {
  std::int64_t t = 0;  // the picture's arrival
  bool warmup = false;
  double origin = 0;  // the queue's pts origin the picture is placed against
  int limit = 0;
  int depth = 0;
  bool active = false, scheduled = false, pending_render = false;
  bool apply_in_progress = false;
  bool busy = false;          // a pass runs, is scheduled or pending
  bool render_after = false;  // the store asks for a pass
  bool gate = false;          // a pending picture (or its application) is ahead of this one
};

void QmlMainWindow::presentFrame(rovend_ffmpeg_frame_t frame, int frames_lost, long long handoff_us) {
  IntakeGate g;
  g.t = now();
  noteHandOff(frame, frames_lost, handoff_us, g.t);
  if (!frame.frame) return;
  if (direct_.enabled) return handOverDirectPicture(frame);
  g.warmup = warmup_in_progress_;
  if (frame.recovered) {
    storeWithSnapshot(frame, g.warmup);
    recoveredCheck(frame.pts, static_cast<float>(frame.duration));
    return;
  }
  frame.frame->opaque = this;
  if (!g.warmup && !placeOnTimeline(frame, g.origin)) return;
  // The gate: straight into the queue, promotion of the pending picture, or the pending-frame queue.
  readIntakeGate(g);
  std::unique_lock queue_lock(queue_.mutex);
  g.depth = queue_.frame_count.load();
  queue_.cached_depth.store(g.depth);
  g.gate = pending_.present.load() != 0 || g.apply_in_progress;
  updateQueueDepthAverage(g.depth);
  if (!g.gate && g.depth < g.limit) return pushPicture(frame, g, queue_lock);
  if (g.gate && !g.busy && g.depth < g.limit) return promotePendingPicture(frame, g, queue_lock);
  queue_lock.unlock();
  logHeldPicture(frame, g);
  storePendingPicture(frame, g);
}

// The hand-off's outlier line and the frames the decoder lost.
void QmlMainWindow::noteHandOff(const rovend_ffmpeg_frame_t& p, int frames_lost, long long handoff_us, std::int64_t t) {
  if (handoff_us > 0 && t >= handoff_us && t - handoff_us > 11999)
    render_diag::verboseLine("[decode] gui_handoff_outlier_us=" + QString::number(t - handoff_us) +
                             " pts=" + render_diag::num(p.pts));
  if (frames_lost != 0) dropped_frame_accumulator_.fetch_add(frames_lost);
}

// Direct frame mapping: the picture replaces the newest one (counted dropped) and asks for a pass.
void QmlMainWindow::handOverDirectPicture(rovend_ffmpeg_frame_t& p) {
  {
    base::MutexLock lock(direct_.mutex);
    if (direct_.newest) {
      av_frame_free(&direct_.newest);
      dropped_frame_accumulator_.fetch_add(1);
    }
    direct_.newest = std::exchange(p.frame, nullptr);
  }
  if (!warmup_in_progress_) quick_.video_reveal_requested.store(1);
  requestRender(false, PendingFrame);
}

// The picture against the queue's timeline, restarted when it went back; false when the picture was already stored
// (the queue busy, or a restart left to the render thread).
bool QmlMainWindow::placeOnTimeline(rovend_ffmpeg_frame_t& p, double& origin) {
  if (p.duration > 0) stream_.frame_interval_ms.store(p.duration * 1000.0);
  std::unique_lock queue_lock(queue_.mutex, std::try_to_lock);
  if (!queue_lock.owns_lock()) {
    // The render thread is updating the queue: never wait for it.
    if (!storeWithSnapshot(p, false)) return false;
    if (pending_.update_requested.exchange(1) == 0) requestRender(false, PendingFrame);
    return false;
  }
  origin = queue_.pts_origin;
  const bool restart = origin < 0 || origin > p.pts + kPtsTolerance;
  if (restart && queue_.in_use_by_render.load() == 0) {
    logPtsRollback("presentFrame/rollback", p.pts, origin, false, p.duration * 1000.0);
    restartTimelineLocked(p.pts);
    origin = p.pts;
  } else if (restart) {
    // The pass holds pictures of the current timeline: the render thread restarts it when it queues this one.
    queue_.rollback_pending = true;
    {
      std::lock_guard lock(pending_.mutex);
      pending_.pruneBeforeLocked(std::numeric_limits<double>::infinity());
    }
    queue_lock.unlock();
    storeWithSnapshot(p, false);
    queuePendingFrameRelease();
    return false;
  }
  return true;
}

// The queue's room, the render flags and whether the store asks for a pass.
void QmlMainWindow::readIntakeGate(IntakeGate& g) {
  g.limit = effectiveQueueDepthLimit();
  requests_.renderFlags(g.active, g.scheduled, g.pending_render);
  g.apply_in_progress = pending_.apply_in_progress.load() != 0;
  g.busy = g.active || g.scheduled || g.pending_render;
  g.render_after =
      !g.busy && !g.apply_in_progress && pending_.update_requested.load() == 0 && pending_.present.load() == 0;
}

// Into the pending-frame queue (with the reset seed when one is wanted).
void QmlMainWindow::storePendingPicture(rovend_ffmpeg_frame_t& p, const IntakeGate& g) {
  if (!g.warmup && resets_.seed_wanted.load() != 0 && resets_.seed_id.load() != 0)
    resets_.storeSeed(p.frame, p.pts, static_cast<float>(p.duration), resets_.seed_id.load());
  storeWithSnapshot(p, g.warmup);
  if (g.render_after) requestRender(false, QueueStoredFrame);
}

// One picture into the libplacebo queue with the window's mapping callbacks and `discard` (queue lock held); answers
// the queue's count after it, `push_us` the push's time.
int QmlMainWindow::pushToQueueLocked(AVFrame* frame, float pts, void (*discard)(const pl_source_frame*),
                                     std::int64_t& push_us) {
  pl_source_frame src{};
  src.pts = pts;
  src.frame_data = frame;
  src.map = map_frame;
  src.unmap = unmap_frame;
  src.discard = discard;
  const std::int64_t push_start = now();
  pl_queue_push(queue_.placebo, &src);
  const int after = queue_.frame_count.fetch_add(1) + 1;
  push_us = now() - push_start;
  return after;
}

// Straight into the queue (queue lock held, released here), the seed and the snapshot kept.
void QmlMainWindow::pushPicture(rovend_ffmpeg_frame_t& p, const IntakeGate& g,
                                std::unique_lock<std::mutex>& queue_lock) {
  // The seed and the snapshot are copied before the queue owns the picture: once the lock is released the render
  // thread may free it.
  AVFrame* copy = g.warmup ? nullptr : av_frame_clone(p.frame);
  std::int64_t push_us = 0;
  const int after = pushToQueueLocked(p.frame, static_cast<float>(g.warmup ? 0.0 : p.pts - g.origin), discard_frame, push_us);
  p.frame = nullptr;
  logLatencyStats("pl_queue_push", push_us);
  render_diag::verboseLine("[latency] pl_queue_push_us=" + QString::number(push_us) +
                           " queue_depth=" + QString::number(after));
  if (!g.warmup) {
    queue_.newest_pts = std::max(queue_.newest_pts, p.pts);
    if (!queue_.clock_anchored) {
      const double source_pts = p.pts - g.origin;
      const std::int64_t s = source_pts > 0 ? std::llround(source_pts * 1e6) : 0;
      queue_.clock_anchor_us = std::max<std::int64_t>(0, now() - s);
      queue_.clock_anchored = true;
    }
  }
  queue_lock.unlock();
  clearStalePendingAfterPush(p.pts);
  if (!g.warmup) {
    if (copy && resets_.seed_wanted.load() != 0 && resets_.seed_id.load() != 0)
      resets_.storeSeed(copy, p.pts, static_cast<float>(p.duration), resets_.seed_id.load());
    if (copy) snapshotLastFrame(copy, p.pts, static_cast<float>(p.duration), true);
    revealOnStore();
  }
  if (g.render_after) requestRender(false, QueueStoredFrame);
}

// The pending picture into the queue and this one into its place (queue lock held, released here).
void QmlMainWindow::promotePendingPicture(rovend_ffmpeg_frame_t& p, const IntakeGate& g,
                                          std::unique_lock<std::mutex>& queue_lock) {
  PendingFrameEntry entry;
  bool taken;
  {
    std::lock_guard lock(pending_.mutex);
    taken = pending_.takeLocked(entry);
  }
  if (!taken) {
    queue_lock.unlock();
    logPendingFrameGate("store_pending", "pending_exists", p.pts, 0, g.depth, g.limit, g.active, g.scheduled,
                        g.pending_render, true, g.depth < g.limit);
    storePendingPicture(p, g);
    return;
  }
  // The pending picture enters the queue and the new one takes its place.
  entry.frame->opaque = this;
  std::int64_t push_us = 0;
  const int after =
      pushToQueueLocked(entry.frame, static_cast<float>(entry.pts - entry.originAtStore), discard_frame, push_us);
  queue_.cached_depth.store(after);
  logLatencyStats("pl_queue_push", push_us);
  render_diag::verboseLine("[latency] pl_queue_push_promoted_us=" + QString::number(push_us) +
                           " queue_depth=" + QString::number(after));
  queue_.newest_pts = std::max(queue_.newest_pts, entry.pts);
  queue_lock.unlock();
  logPendingFrameTransition("promoted_clear", pending_.present.load() != 0, entry.pts, 0, after, g.limit,
                            g.active, g.scheduled, g.pending_render, false);
  logPendingFrameLifecycle("promoted", entry.pts, entry.duration, 0, renderIdleUs(g.t), after, g.limit, g.active,
                           after < g.limit);
  storeWithSnapshot(p, g.warmup);
  requestRender(false, QueueStoredFrame);
}

// The gate's lines for a picture that waits.
void QmlMainWindow::logHeldPicture(const rovend_ffmpeg_frame_t& p, const IntakeGate& g) {
  if (!g.gate) {
    logPendingFrameGate("store_pending", "queue_full", p.pts, 0, g.depth, g.limit, g.active, g.scheduled,
                        g.pending_render, false, false);
    return;
  }
  double slot_pts = 0;
  float slot_duration = 0;
  std::int64_t age = -1;
  {
    std::lock_guard lock(pending_.mutex);
    if (pending_.slot.frame) {
      slot_pts = pending_.slot.pts;
      slot_duration = pending_.slot.duration;
      age = pending_.slot.storedAtUs ? g.t - pending_.slot.storedAtUs : -1;
    }
  }
  const char* reason = g.busy ? "render_busy" : "queue_full";
  logPendingFrameLifecycle("blocked", slot_pts, slot_duration, age, renderIdleUs(g.t), g.depth, g.limit, g.active,
                           g.depth < g.limit);
  logPendingFrameGate("blocked", reason, slot_pts, age, g.depth, g.limit, g.active, g.scheduled, g.pending_render, true,
                      g.depth < g.limit);
  logPendingFrameGate("store_pending", "pending_exists", p.pts, 0, g.depth, g.limit, g.active, g.scheduled,
                      g.pending_render, true, g.depth < g.limit);
}

bool QmlMainWindow::hasBufferedWork() {
  if (direct_.enabled) {
    base::MutexLock lock(direct_.mutex);
    return direct_.newest != nullptr;
  }
  if (queue_.cached_depth.load() > 0) return true;
  {
    std::unique_lock lock(queue_.mutex, std::try_to_lock);
    if (lock.owns_lock()) {
      const int depth = queue_.placebo ? queue_.frame_count.load() : 0;
      queue_.cached_depth.store(depth);
      if (depth > 0) return true;
    }
  }
  return pending_.present.load() != 0 || pending_.apply_in_progress.load() != 0 ||
         placebo_reset_queued_.load() != 0;
}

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
  double old = queue_depth_average_.load();
  while (!queue_depth_average_.compare_exchange_weak(old, 0.85 * old + 0.15 * depth)) {
  }
  emit queueDepthAverageChanged();
}

void QmlMainWindow::resetQueueDepthTracking() {
  queue_depth_average_.store(0);
  cached_queue_depth_.store(0);
  queue_backlog_.store(0);
  emit queueDepthAverageChanged();
}

double QmlMainWindow::queuePtsOriginCached() const {
  const std::int64_t us = queue_pts_origin_us_.load();
  return us < 0 ? -1.0 : static_cast<double>(us) / 1e6;
}

void QmlMainWindow::setQueuePtsOriginCached(double seconds) {
  queue_pts_origin_us_.store(seconds < 0 ? -1 : static_cast<std::int64_t>(std::trunc(seconds * 1e6 + 0.5)));
}

void QmlMainWindow::renderFlags(bool& active, bool& scheduled, bool& pending) {
  active = render_active_.load() != 0;
  std::lock_guard lock(schedule_mutex_);
  scheduled = render_scheduled_;
  pending = render_pending_;
}

std::int64_t QmlMainWindow::renderIdleUs(std::int64_t t) const {
  const std::int64_t end = last_render_end_us_.load();
  return end == 0 ? -1 : std::max<std::int64_t>(0, t - end);
}

void QmlMainWindow::setRenderScheduledForTesting(bool scheduled, bool pending) {
  std::lock_guard lock(schedule_mutex_);
  render_scheduled_ = scheduled;
  render_pending_ = pending;
}

QmlMainWindow::QueueState QmlMainWindow::queueState() {
  QueueState s;
  std::lock_guard lock(queue_mutex_);
  s.origin = queue_pts_origin_;
  s.origin_us = queue_pts_origin_us_.load();
  s.newest_queued_pts = newest_queued_pts_;
  s.anchored = queue_clock_anchored_;
  s.anchor_us = queue_clock_anchor_us_;
  s.rollback_pending = rollback_pending_;
  s.preserve_on_rollback = preserve_timeline_on_rollback_;
  s.frames = queue_frame_count_.load();
  s.reset_count = queue_reset_count_.load();
  s.reset_queued = placebo_reset_queued_.load() != 0;
  s.seed_wanted = reset_seed_wanted_.load() != 0;
  s.seed_id = reset_seed_id_.load();
  s.renderer_cache_flush = renderer_cache_flush_requested_.load() != 0;
  s.frame_interval_ms = frame_interval_ms_.load();
  return s;
}

AVFrame* QmlMainWindow::takeDirectFrame() {
  std::lock_guard lock(direct_frame_mutex_);
  return std::exchange(direct_frame_, nullptr);
}

// A restart of the queue's timeline at `pts` (queue_mutex_ held): the queue emptied, the origin moved to the picture,
// the clock unanchored; older pending pictures are pruned. The emptied queue numbers its pictures from 0 again, so the
// renderer's cache, which holds what it drew under the old numbers, is flushed before the next picture is drawn (kept,
// it shows the old picture in place of the new one with the same number).
void QmlMainWindow::restartTimelineLocked(double pts) {
  if (queue_) pl_queue_reset(queue_);
  ++queue_reset_count_;
  rollback_pending_ = false;
  renderer_cache_flush_requested_.store(1);
  resetQueueDepthTracking();
  queue_clock_anchor_us_ = 0;
  queue_clock_anchored_ = false;
  queue_pts_origin_ = pts;
  queue_pts_origin_us_.store(pts < 0 ? -1 : std::llround(pts * 1e6));
  newest_queued_pts_ = -1.0;
  if (pts >= 0) {
    std::lock_guard lock(pending_mutex_);
    prunePendingFramesBeforeLocked(pts);
  }
}

void QmlMainWindow::revealOnStore() {
  if (!has_video_.load() && video_reveal_requested_.load() == 0) video_reveal_requested_.store(1);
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
  std::unique_lock lock(queue_mutex_);
  const double origin = queue_pts_origin_;
  double position = origin;
  if (queue_clock_anchored_ && queue_clock_anchor_us_ != 0)
    position = origin + static_cast<double>(now() - queue_clock_anchor_us_) / 1e6;
  const bool behind = origin < 0 || position > pts + kPtsTolerance;
  lock.unlock();
  if (!behind) return;
  if (placebo_reset_queued_.load() == 0) {
    logPtsRollback("presentFrame/recovered", pts, origin, true, duration * 1000.0);
    queuePlaceboReset(true);
  }
  storeResetSeedFromPendingFrame(reset_seed_id_.load());
}

void QmlMainWindow::clearStalePendingAfterPush(double pts) {
  bool dropped = false;
  {
    std::lock_guard lock(pending_mutex_);
    while (pending_frame_.frame && pending_frame_.pts <= pts + kPtsTolerance) {
      logDroppedFrameReason("stale_pending_frame", 0, pending_frame_.pts, "replaced by newer direct queue submission");
      qCInfo(rovendGui).nospace() << "Dropping stale pending frame after newer direct queue submission pending_pts="
                                  << pending_frame_.pts << " queued_pts=" << pts;
      dropped_frame_accumulator_.fetch_add(1);
      av_frame_free(&pending_frame_.frame);
      pending_frame_ = PendingFrameEntry{};
      if (!promotePendingFrameFromOverflowLocked()) {
        pending_release_requested_.store(0);
        pending_release_requested_at_us_.store(0);
      }
      logPendingFrameTransition("stale_clear", pending_frame_.frame != nullptr, pts, 0, cached_queue_depth_.load(),
                                effectiveQueueDepthLimit(), render_active_.load() != 0, false, false, true);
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
  if (direct_frame_mapping_) return handOverDirectPicture(frame);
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
  std::unique_lock queue_lock(queue_mutex_);
  g.depth = queue_frame_count_.load();
  cached_queue_depth_.store(g.depth);
  g.gate = pending_frame_present_.load() != 0 || g.apply_in_progress;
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
    std::lock_guard lock(direct_frame_mutex_);
    if (direct_frame_) {
      av_frame_free(&direct_frame_);
      dropped_frame_accumulator_.fetch_add(1);
    }
    direct_frame_ = std::exchange(p.frame, nullptr);
  }
  if (!warmup_in_progress_) video_reveal_requested_.store(1);
  requestRender(false, PendingFrame);
}

// The picture against the queue's timeline, restarted when it went back; false when the picture was already stored
// (the queue busy, or a restart left to the render thread).
bool QmlMainWindow::placeOnTimeline(rovend_ffmpeg_frame_t& p, double& origin) {
  if (p.duration > 0) frame_interval_ms_.store(p.duration * 1000.0);
  std::unique_lock queue_lock(queue_mutex_, std::try_to_lock);
  if (!queue_lock.owns_lock()) {
    // The render thread is updating the queue: never wait for it.
    if (!storeWithSnapshot(p, false)) return false;
    if (frame_update_requested_.exchange(1) == 0) requestRender(false, PendingFrame);
    return false;
  }
  origin = queue_pts_origin_;
  const bool restart = origin < 0 || origin > p.pts + kPtsTolerance;
  if (restart && queue_in_use_by_render_.load() == 0) {
    logPtsRollback("presentFrame/rollback", p.pts, origin, false, p.duration * 1000.0);
    restartTimelineLocked(p.pts);
    origin = p.pts;
  } else if (restart) {
    // The pass holds pictures of the current timeline: the render thread restarts it when it queues this one.
    rollback_pending_ = true;
    {
      std::lock_guard lock(pending_mutex_);
      prunePendingFramesBeforeLocked(std::numeric_limits<double>::infinity());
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
  renderFlags(g.active, g.scheduled, g.pending_render);
  g.apply_in_progress = pending_apply_in_progress_.load() != 0;
  g.busy = g.active || g.scheduled || g.pending_render;
  g.render_after =
      !g.busy && !g.apply_in_progress && frame_update_requested_.load() == 0 && pending_frame_present_.load() == 0;
}

// Into the pending-frame queue (with the reset seed when one is wanted).
void QmlMainWindow::storePendingPicture(rovend_ffmpeg_frame_t& p, const IntakeGate& g) {
  if (!g.warmup && reset_seed_wanted_.load() != 0 && reset_seed_id_.load() != 0)
    storeResetSeedFrame(p.frame, p.pts, static_cast<float>(p.duration), reset_seed_id_.load());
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
  pl_queue_push(queue_, &src);
  const int after = queue_frame_count_.fetch_add(1) + 1;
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
    newest_queued_pts_ = std::max(newest_queued_pts_, p.pts);
    if (!queue_clock_anchored_) {
      const double source_pts = p.pts - g.origin;
      const std::int64_t s = source_pts > 0 ? std::llround(source_pts * 1e6) : 0;
      queue_clock_anchor_us_ = std::max<std::int64_t>(0, now() - s);
      queue_clock_anchored_ = true;
    }
  }
  queue_lock.unlock();
  clearStalePendingAfterPush(p.pts);
  if (!g.warmup) {
    if (copy && reset_seed_wanted_.load() != 0 && reset_seed_id_.load() != 0)
      storeResetSeedFrame(copy, p.pts, static_cast<float>(p.duration), reset_seed_id_.load());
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
    std::lock_guard lock(pending_mutex_);
    taken = takePendingFrameLocked(entry);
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
  cached_queue_depth_.store(after);
  logLatencyStats("pl_queue_push", push_us);
  render_diag::verboseLine("[latency] pl_queue_push_promoted_us=" + QString::number(push_us) +
                           " queue_depth=" + QString::number(after));
  newest_queued_pts_ = std::max(newest_queued_pts_, entry.pts);
  queue_lock.unlock();
  logPendingFrameTransition("promoted_clear", pending_frame_present_.load() != 0, entry.pts, 0, after, g.limit,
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
    std::lock_guard lock(pending_mutex_);
    if (pending_frame_.frame) {
      slot_pts = pending_frame_.pts;
      slot_duration = pending_frame_.duration;
      age = pending_frame_.storedAtUs ? g.t - pending_frame_.storedAtUs : -1;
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
  if (direct_frame_mapping_) {
    std::lock_guard lock(direct_frame_mutex_);
    return direct_frame_ != nullptr;
  }
  if (cached_queue_depth_.load() > 0) return true;
  {
    std::unique_lock lock(queue_mutex_, std::try_to_lock);
    if (lock.owns_lock()) {
      const int depth = queue_ ? queue_frame_count_.load() : 0;
      cached_queue_depth_.store(depth);
      if (depth > 0) return true;
    }
  }
  return pending_frame_present_.load() != 0 || pending_apply_in_progress_.load() != 0 ||
         placebo_reset_queued_.load() != 0;
}

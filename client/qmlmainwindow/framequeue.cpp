// The libplacebo frame queue: the source-frame callbacks, the render thread's push of a stored picture on a continuous
// timeline, the application of the pending picture, the frame mixer choice and the timed queue lock. libplacebo 4.208
// does not count its frames: the window counts +1 per push and -1 per unmap, discard or failed map.
extern "C" {
#include <libavutil/frame.h>
}

#include <cstdio>

#include "placebo/compat.h"
#include "placebo/libav.h"
#include "qmlmainwindow/diagnostics.h"
#include "qmlmainwindow/gpu.h"
#include "qmlmainwindow/qmlmainwindow.h"
#include "qmlmainwindow/queueframes.h"
#include "settings/settings.h"

namespace {
// Timestamps are in seconds, so this is one microsecond. With the newest picture at 2.0, one at
// 2.0000005 still counts as not later and is refused.
constexpr double kPtsTolerance = 1e-6;

// The callbacks receive only the picture, so queueStoredFrame leaves the window in `opaque`. It
// has to be read before av_frame_free, which clears the caller's pointer.
QmlMainWindow* owner_of(const AVFrame* frame) { return frame ? static_cast<QmlMainWindow*>(frame->opaque) : nullptr; }

void frame_left_queue(QmlMainWindow* window) {
  if (window) window->noteQueueFrameLeft();
}
}  // namespace

// On success the picture stays alive until unmap_frame frees it. Both failure paths free it here
// and lower the window's count themselves, so unmap_frame must not run for that picture as well.
bool map_frame(pl_gpu gpu, pl_tex* tex, const pl_source_frame* src, pl_frame* out) {
  auto* frame = static_cast<AVFrame*>(src->frame_data);
  QmlMainWindow* window = owner_of(frame);
  const std::int64_t start = render_diag::now();
  const bool mapped = placebo_compat_map_avframe(gpu, out, tex, frame);
  const std::int64_t took = render_diag::now() - start;
  if (took >= 500)
    render_diag::verboseLine("[latency] pl_map_avframe_ex_us=" + QString::number(took) + " zero_copy=" +
                             QString::number(window && window->zeroCopyAllowed() ? 1 : 0) + " fmt=" +
                             QString::number(frame->format));
  if (mapped && window) window->inspectMappedFrame(*out);
  // A mapping without planes has still succeeded, so it is undone before the picture behind it is
  // freed.
  if (mapped && out->num_planes == 0) {
    qCInfo(rovendGui) << "Mapped frame contains no planes, dropping";
    placebo_compat_unmap_avframe(gpu, out);
    av_frame_free(&frame);
    frame_left_queue(window);
    return false;
  }
  if (!mapped) {
    std::fputs("Failed mapping AVFrame!\n", stderr);
    qCWarning(rovendGui) << "Failed to map AVFrame to Placebo frame!";
    // The failed picture is not tried again: it is lost, and the switch to transfer can only help
    // later ones. Once zero copy is off, further failures just drop the picture.
    if (window && window->zeroCopyAllowed()) {
      qCInfo(rovendGui) << "Mapping frame failed, trying without zero copy!";
      window->disableZeroCopy();
    }
    av_frame_free(&frame);
    frame_left_queue(window);
    return false;
  }
  return true;
}

// The owner is read first and the mapping is released before the picture, since the planes may
// still refer to the picture's buffers.
void unmap_frame(pl_gpu gpu, pl_frame* out, const pl_source_frame* src) {
  auto* frame = static_cast<AVFrame*>(src->frame_data);
  QmlMainWindow* window = owner_of(frame);
  placebo_compat_unmap_avframe(gpu, out);
  av_frame_free(&frame);
  frame_left_queue(window);
}

// Called for a picture that leaves the queue without having been mapped. The count drops in either
// case, but a warm-up picture is freed before the drop statistics and the log, because losing it
// is not a lost video picture.
void discard_frame(const pl_source_frame* src) {
  auto* frame = static_cast<AVFrame*>(src->frame_data);
  QmlMainWindow* window = owner_of(frame);
  frame_left_queue(window);
  if (is_warmup_frame(frame)) {
    av_frame_free(&frame);
    return;
  }
  const double pts = src->pts;
  // The text is held in a local so that the pointer from constData() stays valid through the log
  // call.
  const QByteArray detail = window ? window->describePlaceboDiscardReason(window->nowUs()).toLatin1()
                                   : QByteArray("cause=owner_missing");
  logDroppedFrameReason("placebo_discard", 0, pts, detail.constData());
  if (window) window->increaseDroppedFrames();
  av_frame_free(&frame);
  qCInfo(rovendGui) << "Dropped frame with PTS" << pts;
}

// Keeps the queue count right like discard_frame, but reports no drop and does not raise the
// dropped-frame counter.
void discard_snapshot_frame(const pl_source_frame* src) {
  auto* frame = static_cast<AVFrame*>(src->frame_data);
  frame_left_queue(owner_of(frame));
  av_frame_free(&frame);
}

// The request time is taken in the initializer list, before lock(), so the difference between the
// two clock readings is the time spent waiting. Waits from 500 µs are logged, and the line is
// written with the mutex already held.
TimedMutexLocker::TimedMutexLocker(std::mutex* mutex, const char* label, std::int64_t threshold_us)
    : mutex_(mutex), label_(label), threshold_us_(threshold_us), requested_at_us_(render_diag::now()) {
  mutex_->lock();
  locked_at_us_ = render_diag::now();
  const std::int64_t wait = locked_at_us_ - requested_at_us_;
  if (wait > 499 && render_diag::gathering())
    qCDebug(rovendGui).noquote() << "[latency] placebo_mutex_wait_us=" + QString::number(wait) +
                                        " label=" + QString::fromLatin1(label_ ? label_ : "");
}

// Unlocks before reading the clock and writing the line, so that logging does not lengthen the
// time other threads wait.
TimedMutexLocker::~TimedMutexLocker() {
  mutex_->unlock();
  const std::int64_t hold = render_diag::now() - locked_at_us_;
  if (hold >= threshold_us_ && render_diag::gathering())
    qCDebug(rovendGui).noquote() << "[latency] placebo_mutex_hold_us=" + QString::number(hold) +
                                        " label=" + QString::fromLatin1(label_ ? label_ : "");
}

bool QmlMainWindow::zeroCopyAllowed() const { return backend_ && backend_->zeroCopyAllowed(); }

void QmlMainWindow::disableZeroCopy() {
  if (backend_) backend_->setForceTransfer(true);
}

QString QmlMainWindow::describePlaceboDiscardReason(long long now_us) const {
  const std::int64_t swap = grid_.last_swap_us.load();
  // A stored swap time of 0 means that none has been recorded, which gives -1. The clamp to 0
  // covers a swap recorded after the caller read `now_us`.
  const long long swap_age = swap == 0 ? -1 : std::max<long long>(0, now_us - swap);
  int cycle_pending = 0;
  long long frame_age = -1;
  {
    auto* self = const_cast<QmlMainWindow*>(this);
    {
      base::MutexLock lock(self->requests_.mutex);
      cycle_pending = self->requests_.cycle_pending_count;
    }
    // Only tries the lock, so a discard does not wait for a thread that is storing a picture. If
    // the lock is taken, the age stays -1, just as when no picture is pending.
    std::unique_lock lock(self->pending_.mutex, std::try_to_lock);
    if (lock.owns_lock() && pending_.slot.frame && pending_.slot.storedAtUs != 0)
      frame_age = std::max<long long>(0, now_us - pending_.slot.storedAtUs);
  }
  const bool vsync = targets_.vsync_enabled;
  const bool active = requests_.render_active.load() != 0;
  QString cause;
  // The first matching cause wins, so the order is a ranking: a waiting picture hides a busy
  // renderer, for example. The values behind the choice are read one after another, not as one
  // snapshot.
  if (!vsync)
    cause = QStringLiteral("present_vsync_disabled");
  else if (pending_.present.load() != 0)
    cause = QStringLiteral("pending_frame_waiting");
  else if (cycle_pending > 0)
    cause = QStringLiteral("render_busy");
  else if (active)
    cause = QStringLiteral("submit_spike_queue_trim");
  else if (swap_age < 20001)
    cause = QStringLiteral("present_window_miss");
  else
    cause = QStringLiteral("late_acquire_or_missed_present_window");
  // The two averages are printed as whole thousandths: a depth of 1.25 appears as 1250.
  return QStringLiteral("cause=%1 swap_age_us=%2 frame_age_us=%3 queue_depth_avg_x1000=%4 pending_age_x1000=%5 "
                        "render_active=%6 pending_during_cycle=%7 vsync=%8")
      .arg(cause)
      .arg(swap_age)
      .arg(frame_age)
      .arg(static_cast<long long>(queue_.depth_average.load() * 1000.0))
      .arg(static_cast<long long>(pendingFrameAge() * 1000.0))
      .arg(active ? 1 : 0)
      .arg(cycle_pending)
      .arg(vsync ? 1 : 0);
}

// Null means no frame mixing. Direct mapping bypasses the queue, so it overrides the configured
// mixer. The parameter is ignored, which is why the scheduling query below can pass null.
const pl_filter_config* QmlMainWindow::effectiveFrameMixerConfig(const pl_render_params*) const {
  if (direct_.enabled) return nullptr;
  const PlaceboFrameMixer mixer = render_cell_->Get()->frame_mixer;
  switch (mixer) {
    case FrameMixerNone: return nullptr;
    case FrameMixerHermite: return placebo_compat::find_frame_mixer("hermite");
    case FrameMixerLinear: return placebo_compat::find_frame_mixer("linear");
    case FrameMixerCubic: return placebo_compat::find_frame_mixer("cubic");
    case FrameMixerOversample:
    // A setting outside the known values falls back to oversample rather than turning mixing off.
    default: return placebo_compat::find_frame_mixer("oversample");
  }
}

bool QmlMainWindow::effectiveFrameMixerEnabled(const pl_render_params* params) const {
  return effectiveFrameMixerConfig(params) != nullptr;
}

bool QmlMainWindow::configuredFrameMixerEnabledForScheduling() const { return effectiveFrameMixerEnabled(nullptr); }

void QmlMainWindow::updatePlacebo() {
  placebo_params_dirty_.store(1);
  stream_.frame_mixer_active.store(configuredFrameMixerEnabledForScheduling() ? 1 : 0);
}

// Takes over `frame`, which ends up pushed, handed back to the pending store, or freed as stale.
// True also covers the hand-back, so it does not prove that the picture is in the queue. False
// means a null frame, a stale one, or one the pending store refused.
bool QmlMainWindow::queueStoredFrame(AVFrame* frame, double pts, float duration,
                                     void (*discard)(const pl_source_frame*), bool warmup) {
  if (!frame) return false;
  frame->opaque = this;
  // Seconds become milliseconds: 0.02 is stored as 20. A duration of 0 keeps the last known
  // interval.
  if (duration > 0) stream_.frame_interval_ms.store(duration * 1000.0);
  const int limit = effectiveQueueDepthLimit();
  bool scheduled_before;
  {
    base::MutexLock lock(requests_.mutex);
    // Sampled before the push, and the mutex is released before the queue's is taken. The warm-up
    // branch at the end combines this with a second reading, to notice a render that was requested
    // at either moment.
    scheduled_before = requests_.render_scheduled || requests_.render_pending;
  }
  std::unique_lock queue_lock(queue_.mutex);
  if (warmup) {
    // A warm-up picture takes no part in the timeline: it skips the stale check, does not restart
    // the origin and leaves `newest_pts` and the clock anchor alone.
    queue_.preserve_on_rollback = false;
  } else {
    bool restart = false;
    bool preserve = false;
    if (queue_.rollback_pending) {
      // A pending rollback restarts the timeline whatever the timestamp, so an earlier pts is
      // accepted here instead of being refused as stale.
      restart = true;
      preserve = queue_.preserve_on_rollback;
      queue_.preserve_on_rollback = false;
    } else if (queue_.newest_pts >= 0 && pts <= queue_.newest_pts + kPtsTolerance) {
      logDroppedFrameReason("stale_stored_frame", 0, pts, "before queue submission");
      qCInfo(rovendGui).nospace() << "Dropping stale stored frame before queue submission frame_pts=" << pts
                                  << " newest_queued_pts=" << queue_.newest_pts;
      dropped_frame_accumulator_.fetch_add(1);
      av_frame_free(&frame);
      return false;
    } else {
      preserve = queue_.preserve_on_rollback;
      queue_.preserve_on_rollback = false;
      // A negative origin means that no timeline has begun. An origin later than this picture
      // would give it a negative position, so that also restarts.
      restart = queue_.pts_origin < 0 || queue_.pts_origin > pts + kPtsTolerance;
    }
    if (restart) {
      // The old origin and anchor are saved first, because the calculation after the restart needs
      // them.
      const double old_origin = queue_.pts_origin;
      const bool anchored = queue_.clock_anchored;
      const std::int64_t anchor = queue_.clock_anchor_us;
      logPtsRollback("applyPendingFrame/rollback", pts, old_origin, preserve, duration * 1000.0);
      restartTimelineLocked(pts);
      if (preserve && old_origin >= 0 && anchored) {
        // Keeps the picture's due time across the restart. With an old origin of 10 s, an anchor
        // of 5,000,000 µs and a new pts of 12 s, the picture was due at 7,000,000 µs; that becomes
        // the anchor for position zero.
        queue_.clock_anchor_us =
            std::max<std::int64_t>(0, anchor + static_cast<std::int64_t>(std::trunc((pts - old_origin) * 1e6)));
        queue_.clock_anchored = true;
      }
    }
  }
  // Read under the queue lock that also covers the push, so the limit check and the push see the
  // same depth. Earlier readings by callers are only hints.
  const int depth = queue_.frame_count.load();
  if (depth >= limit) {
    // The queue lock is released before the picture goes back to the pending store. It keeps its
    // original pts, not the position relative to the origin, so it can be offered again later.
    queue_lock.unlock();
    rovend_ffmpeg_frame_t back{frame, pts, duration, false};
    const bool stored = storePendingFrame(back, true, warmup);
    if (!stored) return false;
    if (!warmup && !stream_.has_video.load() && quick_.video_frame_ready.load() == 0) quick_.video_frame_ready.store(1);
    // The exchange merges requests: only the caller that turns the flag from 0 to 1 asks for a
    // render.
    if (pending_.update_requested.exchange(1) == 0) requestRender(false, PendingFrame);
    return true;
  }
  // A warm-up picture that may be offered again needs its own reference: the queue frees the pushed one.
  AVFrame* warmup_copy = warmup ? av_frame_clone(frame) : nullptr;
  std::int64_t push_us = 0;
  // The queue gets the position relative to the origin: pts 100.5 with origin 100 is pushed as
  // 0.5. Subtracting before the cast to float matters, since at 20,000 s a float can only step by
  // about 2 ms. From here on `frame` belongs to the queue.
  const int after =
      pushToQueueLocked(frame, static_cast<float>(warmup ? 0.0 : pts - queue_.pts_origin), discard, push_us);
  logLatencyStats("pl_queue_push", push_us);
  render_diag::verboseLine("[latency] pl_queue_push_stored_us=" + QString::number(push_us) +
                           " queue_depth=" + QString::number(after));
  // With a session attached and a mixer active, the update goes through the buffered scheduler;
  // otherwise a render is requested directly. An update already requested makes this a no-op.
  auto request = [this] {
    if (pending_.update_requested.exchange(1) != 0) return;
    if (stream_.session_attached.load() != 0 && !direct_.enabled && configuredFrameMixerEnabledForScheduling())
      scheduleBufferedUpdate(QueueStoredFrame);
    else
      requestRender(false, QueueStoredFrame);
  };
  if (!warmup) {
    queue_.newest_pts = std::max(queue_.newest_pts, pts);
    const double source_pts = pts - queue_.pts_origin;
    const std::int64_t t = now();
    const std::int64_t s = source_pts > 0 ? std::llround(source_pts * 1e6) : 0;
    if (!queue_.clock_anchored) {
      // The anchor is the clock time of position zero, chosen so that this picture is due now: at
      // 8,000,000 µs with position 0.5 s it becomes 7,500,000.
      queue_.clock_anchor_us = std::max<std::int64_t>(0, t - s);
      queue_.clock_anchored = true;
    } else if (queue_.clock_anchor_us != 0) {
      const double position = static_cast<double>(t - queue_.clock_anchor_us) / 1e6;
      // Re-anchors when the picture lies too far ahead of the clock. The allowance is two
      // durations but at least 50 ms: 50 ms at 60 fps, about 67 ms at 30 fps. Pictures behind the
      // clock do not move the anchor.
      if (source_pts - position > std::max(0.05, 2.0 * duration))
        queue_.clock_anchor_us = std::max<std::int64_t>(0, t - s);
    }
    queue_lock.unlock();
    revealOnStore();
    request();
    return true;
  }
  queue_lock.unlock();
  bool active, scheduled, pending;
  requests_.renderFlags(active, scheduled, pending);
  // A render under way or already requested may miss the warm-up picture, so its clone is stored
  // as pending and offered again. When the renderer is idle, a normal request is enough.
  if (active || scheduled_before || scheduled || pending) {
    rovend_ffmpeg_frame_t again{warmup_copy, pts, duration, false};
    // The clone now belongs to `again`; clearing the pointer prevents a second free below.
    warmup_copy = nullptr;
    if (again.frame) storePendingFrame(again, true, true);
    requestRender(false, PendingFrame);
  } else {
    request();
  }
  // Frees the clone when the idle branch did not need it.
  if (warmup_copy) av_frame_free(&warmup_copy);
  return true;
}

// Moves one picture from the pending slot to the queue. The entry is taken out under the pending
// lock, but queued after its release, because queueStoredFrame may put the picture back and a
// discard callback tries the same mutex.
void QmlMainWindow::applyPendingFrame() {
  PendingFrameEntry entry;
  bool remaining;
  {
    std::lock_guard lock(pending_.mutex);
    pending_.apply_in_progress.store(1);
    // An empty slot is first refilled from the overflow. Only when both are empty does the call
    // end here, resetting the published age.
    if (!pending_.slot.frame && !pending_.promoteFromOverflowLocked()) {
      pending_.apply_in_progress.store(0);
      {
        base::MutexLock age(pending_.age_mutex);
        pending_.age = 0;
      }
      emit pendingFrameAgeChanged();
      return;
    }
    // Clearing the slot leaves this local entry as the sole holder, so the picture cannot be
    // consumed twice.
    entry = pending_.slot;
    pending_.slot = PendingFrameEntry{};
    // The next overflow picture moves up at once. The release request is cleared only if there is
    // none, since otherwise a picture is still waiting for its turn.
    remaining = pending_.promoteFromOverflowLocked();
    if (!remaining) {
      pending_.release_requested.store(0);
      pending_.release_requested_at_us.store(0);
    }
  }
  const int limit = effectiveQueueDepthLimit();
  bool active, scheduled, pending;
  requests_.renderFlags(active, scheduled, pending);
  int depth;
  {
    std::lock_guard lock(queue_.mutex);
    depth = queue_.frame_count.load();
  }
  if (remaining) {
    logPendingFrameTransition("consumed_keep", true, entry.pts, 0, depth, limit, active, scheduled, pending, false);
    refreshPendingFrameAge();
  } else {
    logPendingFrameTransition("consumed_clear", false, entry.pts, 0, depth, limit, active, scheduled, pending, false);
    updatePendingFrameAge(0);
  }
  const std::int64_t t = now();
  logPendingFrameLifecycle("consumed", entry.pts, entry.duration, entry.storedAtUs ? t - entry.storedAtUs : -1,
                           renderIdleUs(t), depth, limit, active, depth < limit);
  const std::int64_t start = now();
  // The result can be ignored because queueStoredFrame has taken over the picture whatever it
  // returns.
  queueStoredFrame(entry.frame, entry.pts, entry.duration, discard_frame, entry.warmup);
  const std::int64_t took = now() - start;
  pending_.apply_in_progress.store(0);
  // A picture still waiting needs another pass. The exchange lets only one caller request it and
  // stamp the time.
  if (remaining && pending_.present.load() != 0 && pending_.release_requested.exchange(1) == 0) {
    pending_.release_requested_at_us.store(now());
    requestRender(false, PendingFrame);
  }
  logLatencyStats("pending_apply_queueStoredFrame", took);
  render_diag::verboseLine("[latency] pending_apply_queueStoredFrame_us=" + QString::number(took) + " pending_pts=" +
                           render_diag::num(entry.pts) + " render_active=" + (active ? "true" : "false") +
                           " queue_depth=" + QString::number(depth));
}

// True means that a pending apply was run, not that the picture entered the queue:
// queueStoredFrame checks the depth again and may return it to the slot. False leaves the pending
// picture where it is.
bool QmlMainWindow::applyPendingFrameIfQueueHasCapacity() {
  if (pending_.present.load() == 0) return false;
  const int limit = effectiveQueueDepthLimit();
  bool active, scheduled, pending;
  requests_.renderFlags(active, scheduled, pending);
  int depth;
  {
    std::lock_guard lock(queue_.mutex);
    depth = queue_.frame_count.load();
  }
  auto tf = [](bool b) { return QString::fromLatin1(b ? "true" : "false"); };
  // Captures by reference, but depth and flags are read once above, so the release line shows the
  // state from before the apply.
  auto hold_fields = [&](std::int64_t t) {
    return QStringLiteral("applyPendingFrameIfQueueHasCapacity duration_us=") +
           QString::number(t - pass_.hold_start_us) + " samples=" + QString::number(pass_.hold_samples) +
           " queue_depth=" + QString::number(depth) + " depth_limit=" + QString::number(limit) +
           " max_queue_depth=" + QString::number(pass_.hold_max_depth) + " render_active=" + tf(active) +
           " render_scheduled=" + tf(scheduled) + " render_pending=" + tf(pending);
  };
  if (depth < limit) {
    const std::int64_t start = now();
    applyPendingFrame();
    const std::int64_t took = now() - start;
    logLatencyStats("pending_apply", took);
    render_diag::verboseLine("[latency] pending_apply_us=" + QString::number(took) + " queue_depth=" +
                             QString::number(depth) + " depth_limit=" + QString::number(limit) + " render_active=" +
                             tf(active) + " render_scheduled=" + tf(scheduled) + " render_pending=" + tf(pending));
    // A nonzero start marks a period in which the full queue held pictures back. The first apply
    // afterwards reports it, then clears it.
    if (pass_.hold_start_us != 0) {
      render_diag::verboseLine("[latency] pending_queue_release stage=" + hold_fields(now()));
      pass_.hold_start_us = 0;
      pass_.hold_samples = 0;
      pass_.hold_max_depth = 0;
    }
    return true;
  }
  double pts = 0;
  std::int64_t age = -1;
  const std::int64_t t = now();
  {
    // The slot may have been emptied since the check at the top; the records then carry pts 0 and
    // age -1.
    std::lock_guard lock(pending_.mutex);
    if (pending_.slot.frame) {
      pts = pending_.slot.pts;
      age = pending_.slot.storedAtUs ? t - pending_.slot.storedAtUs : -1;
    }
  }
  logPendingFrameGate("deferred", "queue_full", pts, age, depth, limit, active, scheduled, pending, true, false);
  logPendingFrameLifecycle("deferred", pts, 0, age, renderIdleUs(t), depth, limit, active, false);
  if (render_diag::gathering()) {
    // Refusals are folded into one hold. If they come at 5,000,000, 5,400,000 and 6,000,000 µs,
    // the first opens the hold, the second only counts, and the third writes a line with samples=3
    // and duration_us=1000000.
    if (pass_.hold_start_us == 0) {
      pass_.hold_start_us = t;
      pass_.hold_samples = 1;
      pass_.hold_max_depth = depth;
      pass_.hold_last_line_us = t;
    } else {
      ++pass_.hold_samples;
      pass_.hold_max_depth = std::max(pass_.hold_max_depth, depth);
      if (t - pass_.hold_last_line_us >= 1000000) {
        pass_.hold_last_line_us = t;
        render_diag::verboseLine("[latency] pending_queue_hold stage=" + hold_fields(t));
      }
    }
  }
  return false;
}

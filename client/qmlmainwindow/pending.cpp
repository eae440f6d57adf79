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
constexpr double kPtsTolerance = 1e-6;
}  // namespace

bool QmlMainWindow::overflowEnabledBy(const char* value) {
  if (!value) return true;
  const QByteArray text = QByteArray(value).trimmed().toLower();
  return !(text == "0" || text == "false" || text == "off");
}

bool QmlMainWindow::pendingFrameOverflowEnabled() const {
  // Read once per process.
  static const bool enabled = overflowEnabledBy(std::getenv("ROVEND_ENABLE_PENDING_OVERFLOW"));
  return enabled;
}

bool QmlMainWindow::storePendingFrame(rovend_ffmpeg_frame_t& frame, bool take_ownership, bool warmup) {
  if (!frame.frame) return false;
  AVFrame* picture = take_ownership ? frame.frame : av_frame_clone(frame.frame);
  if (!picture) return false;
  std::unique_lock queue_lock(queue_mutex_, std::try_to_lock);
  double origin;
  int depth;
  if (queue_lock.owns_lock()) {
    origin = queue_pts_origin_;
    depth = queue_frame_count_.load();
  } else {
    const std::int64_t origin_us = queue_pts_origin_us_.load();
    origin = origin_us < 0 ? -1.0 : static_cast<double>(origin_us) / 1e6;
    depth = cached_queue_depth_.load();
  }
  std::unique_lock lock(pending_mutex_);
  const bool had_pending = pending_frame_.frame != nullptr;
  const std::int64_t stored_at = now();
  const PendingFrameEntry entry{picture, frame.pts, static_cast<float>(frame.duration), origin, stored_at, warmup};
  auto drop = [this](PendingFrameEntry& e, bool counted) {
    if (counted && !e.warmup) dropped_frame_accumulator_.fetch_add(1);
    av_frame_free(&e.frame);
  };
  if (!pendingFrameOverflowEnabled()) {
    for (PendingFrameEntry& e : pending_overflow_) {
      logDroppedFrameReason("pending_overflow_disabled_drop", 0, e.pts, "overflow disabled");
      drop(e, true);
    }
    pending_overflow_.clear();
  }
  if (!pending_frame_.frame) {
    pending_frame_ = entry;
  } else if (pending_frame_.warmup && !warmup) {
    drop(pending_frame_, false);
    pending_frame_ = entry;
  } else {
    const double newest = pending_overflow_.empty() ? pending_frame_.pts : pending_overflow_.back().pts;
    if (frame.pts <= newest + kPtsTolerance) {
      logDroppedFrameReason("stale_pending_reject", 0, frame.pts, "before pending insert");
      qCInfo(rovendGui).nospace() << "Dropping stale pending frame before overflow insert frame_pts=" << frame.pts
                                  << " newest_pending_pts=" << newest;
      dropped_frame_accumulator_.fetch_add(1);
      av_frame_free(&picture);
      if (take_ownership) frame.frame = nullptr;
      return false;
    }
    if (pendingFrameOverflowEnabled()) {
      if (pending_overflow_.size() >= 2) {
        logDroppedFrameReason("pending_overflow_evict", 0, pending_overflow_.front().pts, "overflow queue full");
        drop(pending_overflow_.front(), true);
        pending_overflow_.pop_front();
      }
      insertPendingOverflowLocked(entry);
    } else {
      logDroppedFrameReason("pending_overflow_disabled_replace", 0, pending_frame_.pts, "overflow disabled");
      drop(pending_frame_, true);
      pending_frame_ = entry;
    }
  }
  pending_frame_present_.store(1);
  frame_update_requested_.store(1);
  lock.unlock();
  if (!warmup && !has_video_.load() && video_reveal_requested_.load() == 0) video_reveal_requested_.store(1);
  if (queue_lock.owns_lock()) queue_lock.unlock();
  if (take_ownership) frame.frame = nullptr;
  {
    const int limit = effectiveQueueDepthLimit();
    bool active, scheduled, pending;
    renderFlags(active, scheduled, pending);
    logPendingFrameTransition(had_pending ? "stored_append" : "stored_set", true, entry.pts, 0, depth, limit, active,
                              scheduled, pending, had_pending);
    logPendingFrameLifecycle("stored", entry.pts, entry.duration, 0, renderIdleUs(stored_at), depth, limit, active,
                             depth < limit);
  }
  refreshPendingFrameAge();
  bool busy = render_active_.load() != 0;
  {
    std::lock_guard schedule(schedule_mutex_);
    busy = busy || render_scheduled_ || render_pending_;
  }
  if (!busy) requestRender(false, PendingFrame);
  return true;
}

void QmlMainWindow::insertPendingOverflowLocked(PendingFrameEntry entry) {
  auto it = pending_overflow_.begin();
  while (it != pending_overflow_.end() && !(it->pts > entry.pts + kPtsTolerance)) ++it;
  pending_overflow_.insert(it, entry);
}

bool QmlMainWindow::promotePendingFrameFromOverflowLocked() {
  if (pending_frame_.frame) return true;
  if (pending_overflow_.empty()) {
    pending_frame_present_.store(0);
    frame_update_requested_.store(0);
    return false;
  }
  pending_frame_ = pending_overflow_.front();
  pending_overflow_.pop_front();
  const bool present = pending_frame_.frame != nullptr;
  pending_frame_present_.store(present ? 1 : 0);
  frame_update_requested_.store(present ? 1 : 0);
  return present;
}

bool QmlMainWindow::takePendingFrameLocked(PendingFrameEntry& out) {
  if (!pending_frame_.frame && !promotePendingFrameFromOverflowLocked()) return false;
  out = pending_frame_;
  pending_frame_ = PendingFrameEntry{};
  if (!promotePendingFrameFromOverflowLocked()) {
    pending_release_requested_.store(0);
    pending_release_requested_at_us_.store(0);
  }
  return true;
}

bool QmlMainWindow::dropPendingFrameLocked() {
  av_frame_free(&pending_frame_.frame);
  pending_frame_ = PendingFrameEntry{};
  const bool present = promotePendingFrameFromOverflowLocked();
  if (!present) {
    pending_release_requested_.store(0);
    pending_release_requested_at_us_.store(0);
  }
  return present;
}

void QmlMainWindow::prunePendingFramesBeforeLocked(double cutoff) {
  if (cutoff < 0) return;
  auto stale = [cutoff](const PendingFrameEntry& e) {
    return cutoff > e.pts + kPtsTolerance || (e.warmup && e.pts <= cutoff + kPtsTolerance);
  };
  auto drop = [this](PendingFrameEntry& e) {
    logDroppedFrameReason("rollback_pending_prune", 0, e.pts, "rollback cleanup");
    if (!e.warmup) dropped_frame_accumulator_.fetch_add(1);
    av_frame_free(&e.frame);
  };
  if (pending_frame_.frame && stale(pending_frame_)) {
    drop(pending_frame_);
    pending_frame_ = PendingFrameEntry{};
  }
  while (!pending_overflow_.empty() && stale(pending_overflow_.front())) {
    drop(pending_overflow_.front());
    pending_overflow_.pop_front();
  }
  if (!pending_frame_.frame && !pending_overflow_.empty()) {
    pending_frame_ = pending_overflow_.front();
    pending_overflow_.pop_front();
  }
  const bool any = pending_frame_.frame != nullptr;
  pending_frame_present_.store(any ? 1 : 0);
  frame_update_requested_.store(any ? 1 : 0);
  if (!any) {
    pending_release_requested_.store(0);
    pending_release_requested_at_us_.store(0);
  }
}

void QmlMainWindow::clearPendingFrameStateLocked() {
  av_frame_free(&pending_frame_.frame);
  pending_frame_ = PendingFrameEntry{};
  for (PendingFrameEntry& e : pending_overflow_) av_frame_free(&e.frame);
  pending_overflow_.clear();
  pending_frame_present_.store(0);
  frame_update_requested_.store(0);
  pending_apply_in_progress_ = 0;
  pending_release_requested_.store(0);
  pending_release_requested_at_us_.store(0);
}

bool QmlMainWindow::cloneNewestPendingFrameLocked(AVFrame*& frame, double& pts, float& duration,
                                                  unsigned long long* stored_at_us) {
  const PendingFrameEntry* newest = pending_frame_.frame ? &pending_frame_ : nullptr;
  if (!pending_overflow_.empty()) {
    const PendingFrameEntry& last = pending_overflow_.back();
    if (!newest || last.pts > newest->pts + kPtsTolerance ||
        (std::abs(last.pts - newest->pts) <= kPtsTolerance && newest->storedAtUs < last.storedAtUs))
      newest = &last;
  }
  if (!newest || !newest->frame) return false;
  AVFrame* clone = av_frame_clone(newest->frame);
  if (!clone) return false;
  frame = clone;
  pts = newest->pts;
  duration = newest->duration;
  if (stored_at_us) *stored_at_us = static_cast<unsigned long long>(newest->storedAtUs);
  return true;
}

void QmlMainWindow::queuePendingFrameRelease() {
  if (pending_frame_present_.load() == 0) return;
  if (pending_release_requested_.exchange(1) != 0) return;
  pending_release_requested_at_us_.store(now());
  requestRender(false, PendingFrame);
}

bool QmlMainWindow::hasPendingFrameOverflow() {
  std::lock_guard lock(pending_mutex_);
  return !pending_overflow_.empty();
}

double QmlMainWindow::pendingFrameAge() const {
  std::lock_guard lock(pending_age_mutex_);
  return pending_frame_age_;
}

void QmlMainWindow::updatePendingFrameAge(double seconds) {
  {
    std::lock_guard lock(pending_age_mutex_);
    pending_frame_age_ = std::max(seconds, 0.0);
  }
  emit pendingFrameAgeChanged();
}

void QmlMainWindow::refreshPendingFrameAge() {
  double age = 0;
  {
    std::lock_guard lock(pending_mutex_);
    const std::int64_t t = now();
    if (pending_frame_.frame && pending_frame_.storedAtUs != 0 && pending_frame_.storedAtUs < t)
      age = static_cast<double>(t - pending_frame_.storedAtUs) / 1e6;
  }
  updatePendingFrameAge(age);
}

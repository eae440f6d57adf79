// The pending-frame queue's own operations, each called with its mutex held.
extern "C" {
#include <libavutil/frame.h>
}

#include <QByteArray>

#include <cmath>
#include <cstdlib>

#include "qmlmainwindow/diagnostics.h"
#include "qmlmainwindow/pendingframes.h"

// Moves owned pictures between the slot and the overflow behind it, and keeps the atomic marks in
// step with what is left. Taking, dropping and pruning each refill the slot from the overflow's
// front, so the earliest waiting picture comes next. When nothing remains, they also withdraw a
// standing release request. The callers hold the mutex throughout, since the slot, the overflow
// and the marks change in several steps.
void PendingFrames::insertOverflowLocked(PendingFrameEntry entry) {
  // Stops at the first entry later by more than the tolerance: 1.1 goes between 1.0 and 1.2, and a
  // second 1.0 behind the first.
  auto it = overflow.begin();
  while (it != overflow.end() && !(it->pts > entry.pts + kPtsTolerance)) ++it;
  overflow.insert(it, entry);
}

bool PendingFrames::promoteFromOverflowLocked() {
  // A filled slot is left alone, marks included.
  if (slot.frame) return true;
  if (overflow.empty()) {
    present.store(0);
    update_requested.store(0);
    return false;
  }
  slot = overflow.front();
  overflow.pop_front();
  const bool held = slot.frame != nullptr;
  present.store(held ? 1 : 0);
  update_requested.store(held ? 1 : 0);
  return held;
}

bool PendingFrames::takeLocked(PendingFrameEntry& out) {
  if (!slot.frame && !promoteFromOverflowLocked()) return false;
  out = slot;
  // Resets without freeing, because `out` now owns the picture; freeing here would leave the
  // caller a dangling pointer.
  slot = PendingFrameEntry{};
  if (!promoteFromOverflowLocked()) {
    release_requested.store(0);
    release_requested_at_us.store(0);
  }
  return true;
}

bool PendingFrames::dropLocked() {
  // Does nothing on an empty slot, so the call then just promotes.
  av_frame_free(&slot.frame);
  slot = PendingFrameEntry{};
  const bool held = promoteFromOverflowLocked();
  if (!held) {
    release_requested.store(0);
    release_requested_at_us.store(0);
  }
  return held;
}

void PendingFrames::pruneBeforeLocked(double cutoff) {
  if (cutoff < 0) return;
  auto stale = [cutoff](const PendingFrameEntry& e) {
    // With a cut-off of 5.0, a picture at 4.9 goes and one at 5.0 stays, unless it is the warm-up
    // picture.
    return cutoff > e.pts + kPtsTolerance || (e.warmup && e.pts <= cutoff + kPtsTolerance);
  };
  auto drop = [this](PendingFrameEntry& e) {
    logDroppedFrameReason("rollback_pending_prune", 0, e.pts, "rollback cleanup");
    if (!e.warmup) dropped_.fetch_add(1);
    av_frame_free(&e.frame);
  };
  if (slot.frame && stale(slot)) {
    drop(slot);
    slot = PendingFrameEntry{};
  }
  // Ascending pts allow stopping at the first picture that is kept.
  while (!overflow.empty() && stale(overflow.front())) {
    drop(overflow.front());
    overflow.pop_front();
  }
  if (!slot.frame && !overflow.empty()) {
    slot = overflow.front();
    overflow.pop_front();
  }
  const bool any = slot.frame != nullptr;
  present.store(any ? 1 : 0);
  update_requested.store(any ? 1 : 0);
  if (!any) {
    release_requested.store(0);
    release_requested_at_us.store(0);
  }
}

void PendingFrames::clearLocked() {
  av_frame_free(&slot.frame);
  slot = PendingFrameEntry{};
  for (PendingFrameEntry& e : overflow) av_frame_free(&e.frame);
  overflow.clear();
  present.store(0);
  update_requested.store(0);
  apply_in_progress = 0;
  release_requested.store(0);
  release_requested_at_us.store(0);
}

bool PendingFrames::cloneNewestLocked(AVFrame*& frame, double& pts, float& duration,
                                      unsigned long long* stored_at_us) {
  const PendingFrameEntry* newest = slot.frame ? &slot : nullptr;
  if (!overflow.empty()) {
    const PendingFrameEntry& last = overflow.back();
    // The overflow's back wins if it is later, or at an equal pts if it was stored later: stored
    // at 200 beats 100.
    if (!newest || last.pts > newest->pts + kPtsTolerance ||
        (std::abs(last.pts - newest->pts) <= kPtsTolerance && newest->storedAtUs < last.storedAtUs))
      newest = &last;
  }
  if (!newest || !newest->frame) return false;
  // The clone is a reference of its own, which the caller must free; the queue keeps its picture.
  // The outputs stay untouched on failure.
  AVFrame* clone = av_frame_clone(newest->frame);
  if (!clone) return false;
  frame = clone;
  pts = newest->pts;
  duration = newest->duration;
  if (stored_at_us) *stored_at_us = static_cast<unsigned long long>(newest->storedAtUs);
  return true;
}

bool PendingFrames::overflowEnabledBy(const char* value) {
  if (!value) return true;
  const QByteArray text = QByteArray(value).trimmed().toLower();
  // Only these three words switch it off, so " OFF " does and "no" does not.
  return !(text == "0" || text == "false" || text == "off");
}

bool PendingFrames::overflowEnabled() {
  // Read once per process.
  static const bool enabled = overflowEnabledBy(std::getenv("ROVEND_ENABLE_PENDING_OVERFLOW"));
  return enabled;
}

bool PendingFrames::hasOverflow() {
  // Locks for itself, so a caller already holding the mutex must not use it.
  std::lock_guard lock(mutex);
  return !overflow.empty();
}

// The pending-frame queue of the window: a one-picture slot with an overflow of at most 2 behind it (ascending pts)
// for pictures that cannot enter the libplacebo queue at once.
//
// Owner: the render thread, which takes pictures out of it into the frame queue and asks for releases. The picture
// intake (GUI thread) stores into it. Both do so only under `mutex` (taken after the frame queue's mutex, before the
// render requests' and `age_mutex`); the atomics are hints that any thread may read without it.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>

#include "base/thread_annotations.h"

extern "C" {
struct AVFrame;
}

// One picture waiting for room in the libplacebo frame queue.
struct PendingFrameEntry {
  AVFrame* frame = nullptr;  // owned; null = empty
  double pts = 0;
  float duration = 0;
  double originAtStore = -1;  // the queue's pts origin when stored
  std::int64_t storedAtUs = 0;
  bool warmup = false;  // the synthetic start-up picture
};

class PendingFrames {
 public:
  // Pictures thrown away unshown (never the warm-up picture) are counted into `dropped`.
  explicit PendingFrames(std::atomic<int>& dropped) : dropped_(dropped) {}

  // Whether the overflow is switched on by a ROVEND_ENABLE_PENDING_OVERFLOW value (unset: nullptr); the process's
  // own value, read once.
  static bool overflowEnabledBy(const char* value);
  static bool overflowEnabled();
  // Any thread; takes mutex.
  bool hasOverflow();

  // Pictures closer than this in pts count as the same time.
  static constexpr double kPtsTolerance = 1e-6;

  // Under mutex. Inserts into the overflow in pts order (after its equals).
  void insertOverflowLocked(PendingFrameEntry entry);
  // Fills an empty slot from the overflow; whether the slot holds a picture.
  bool promoteFromOverflowLocked();
  // Takes the slot's picture (refilled from the overflow); false when there is none.
  bool takeLocked(PendingFrameEntry& out);
  // Frees the slot's picture, uncounted; whether a picture from the overflow took its place.
  bool dropLocked();
  // Frees every picture before `cutoff` (a warm-up picture also at it), counting all but the warm-up picture; a
  // negative cut-off does nothing.
  void pruneBeforeLocked(double cutoff);
  // Frees everything, uncounted, and clears every mark.
  void clearLocked();
  // A clone of the newest picture (highest pts; the later stored of equals); false when there is none.
  bool cloneNewestLocked(AVFrame*& frame, double& pts, float& duration, unsigned long long* stored_at_us);

  // Under mutex (pendingLock() of the window): the slot and the overflow as they are.
  const PendingFrameEntry& slotLocked() const { return slot; }
  const std::deque<PendingFrameEntry>& overflowLocked() const { return overflow; }
  bool hasFrame() const { return present.load() != 0; }
  bool releaseRequested() const { return release_requested.load() != 0; }
  bool updateRequested() const { return update_requested.load() != 0; }

  // Guards `slot` and `overflow`; the render thread owns it (see the top).
  // A standard mutex: pendingLock() and the intake's steps hand it on as a std::unique_lock.
  std::mutex mutex;
  PendingFrameEntry slot;                  // under mutex
  std::deque<PendingFrameEntry> overflow;  // under mutex
  std::atomic<int> present{0};             // the slot holds a picture
  std::atomic<int> update_requested{0};    // a frame update was asked for the stored picture
  std::atomic<int> apply_in_progress{0};   // set under mutex; read as a hint
  std::atomic<int> release_requested{0};   // the next pass releases the queue (any thread asks)
  std::atomic<std::int64_t> release_requested_at_us{0};

  // The age of the slot's picture in seconds, as the interface shows it (written by the thread that changed the slot,
  // read by any).
  mutable base::Mutex age_mutex;
  double age QV_GUARDED_BY(age_mutex) = 0;

 private:
  std::atomic<int>& dropped_;
};

// Timer-owned playback: the frame grid by which buffered pictures are shown, its pacer thread, and the deferred
// present's pacer and wake-up.
//
// Owner: the GUI thread, which arms the pacers, handles their wakes and holds the deadlines (zeroed at every session
// change). The pacers only post wakes to it; the swap records `last_swap_us` and the render thread reads the pending
// marks, both through atomics.
#pragma once

#include <atomic>
#include <cstdint>

#include "qmlmainwindow/pacer.h"

class PlaybackGrid {
 public:
  BufferedPlaybackPacerThread* bufferedPacer() const { return buffered_pacer; }
  DeferredPresentPacerThread* deferredPacer() const { return deferred_pacer; }
  std::int64_t bufferedDeadlineUs() const { return buffered_deadline_us; }
  std::int64_t bufferedIntervalUs() const { return buffered_interval_us; }
  bool bufferedWakePending() const { return buffered_wake_pending.load() != 0; }
  double streamFrameIntervalMs() const { return stream_frame_interval_ms; }
  void setLastSwapUs(std::int64_t us) { last_swap_us.store(us); }
  void setDeferredPresentPendingForTesting() { deferred_present_pending.store(1); }

  BufferedPlaybackPacerThread* buffered_pacer = nullptr;  // owned by the window
  DeferredPresentPacerThread* deferred_pacer = nullptr;   // owned by the window
  std::int64_t buffered_deadline_us = 0;
  std::int64_t buffered_interval_us = 0;
  std::atomic<int> buffered_wake_pending{0};
  std::atomic<std::int64_t> last_swap_us{0};  // written by the swap, read by the grid
  std::atomic<int> deferred_present_pending{0};
  std::int64_t deferred_present_wakeup_us = 0;  // the re-armed deferred present's wake-up
  double stream_frame_interval_ms = 1000.0 / 60.0;
};

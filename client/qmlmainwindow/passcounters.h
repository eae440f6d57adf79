// What the render passes count and time: the start-frame failures, the entry and present times, the passes that drew
// video, blended the interface, were submitted or swapped, and the hold statistics of the pending picture.
//
// Owner: the render thread, which writes every value (the deferred swap thread counts its own swaps). Tests and
// diagnostics read the atomics from any thread; the plain values are the render thread's alone.
#pragma once

#include <atomic>
#include <cstdint>

class PassCounters {
 public:
  int passesSubmitted() const { return submitted.load(); }
  // Frames the render thread swapped itself.
  int passesSwapped() const { return swapped.load(); }
  // Queue updates a pass repeated because the queue was reset under it.
  int queueRefreshesAfterReset() const { return queue_refreshes_after_reset.load(); }
  // Passes that drew a decoded picture.
  int passesWithVideo() const { return rendered_video.load(); }
  // Passes that blended the QML target over their frame (an interface that draws nothing is not blended).
  int passesWithOverlay() const { return with_overlay.load(); }
  void setLastRenderEndUs(std::int64_t us) { last_render_end_us.store(us); }

  std::atomic<int> start_frame_failure_count{0};
  std::int64_t start_frame_failure_since_us = 0;
  std::int64_t render_entry_us = 0;
  std::atomic<std::int64_t> last_present_us{0};
  std::atomic<std::int64_t> last_render_end_us{0};
  std::atomic<int> rendered_video{0};
  std::atomic<int> with_overlay{0};
  std::atomic<int> queue_refreshes_after_reset{0};
  std::atomic<int> submitted{0};
  std::atomic<int> first_submit_hook_run{0};
  std::atomic<int> swapped{0};
  // Hold statistics of applyPendingFrameIfQueueHasCapacity.
  std::int64_t hold_start_us = 0;
  std::int64_t hold_samples = 0;
  int hold_max_depth = 0;
  std::int64_t hold_last_line_us = 0;
};

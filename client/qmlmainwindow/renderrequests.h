// The window's render requests: whether a render pass is scheduled, whether another was asked while one was, how many
// requests merged into the running cycle, and the one posted update() that may be outstanding.
//
// Owner: the render thread, which takes the requests at the start of each pass and clears them at its end. Any thread
// asks for a pass (scheduleUpdate, the pacers' wakes, the swap thread's idle step). The three request values are under
// `mutex` (taken after the pending queue's mutex and the swapchain's); the rest are atomics.
#pragma once

#include <atomic>
#include <cstdint>

#include "base/thread_annotations.h"

class RenderRequests {
 public:
  // Whether a pass runs, is scheduled and has another asked behind it (any thread).
  void renderFlags(bool& active, bool& scheduled, bool& pending) {
    active = render_active.load() != 0;
    base::MutexLock lock(mutex);
    scheduled = render_scheduled;
    pending = render_pending;
  }
  void renderFlagsForTesting(bool& active, bool& scheduled, bool& pending) { renderFlags(active, scheduled, pending); }
  void setRenderScheduledForTesting(bool scheduled, bool pending) {
    base::MutexLock lock(mutex);
    render_scheduled = scheduled;
    render_pending = pending;
  }
  void setRenderActiveForTesting(bool active) { render_active.store(active ? 1 : 0); }
  bool updateScheduled() const { return update_scheduled.load() != 0; }

  base::Mutex mutex;
  bool render_scheduled QV_GUARDED_BY(mutex) = false;
  bool render_pending QV_GUARDED_BY(mutex) = false;
  int cycle_pending_count QV_GUARDED_BY(mutex) = 0;
  std::atomic<int> update_scheduled{0};  // coalesces posts of update()
  std::atomic<int> render_active{0};     // a render pass runs
  std::atomic<std::int64_t> update_requested_us{0};  // written by the requester
  std::atomic<std::int64_t> update_started_us{0};    // written by update() on the GUI thread
};

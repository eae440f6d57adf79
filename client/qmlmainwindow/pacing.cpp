// Timer-owned playback: the grid of deadlines on which frames are drawn when a frame mixer plays the stream, and the
// wakes of the two pacer threads. Presentation pacing: the update requests, the present throttle and the deferred
// swaps on Vulkan.
#include <QGuiApplication>
#include <QScreen>
#include <QThread>

#include <algorithm>

#include "qmlmainwindow/diagnostics.h"
#include "qmlmainwindow/frametiming.h"
#include "qmlmainwindow/gpu.h"
#include "qmlmainwindow/qmlmainwindow.h"

// The spacing of the draw grid, cut to whole microseconds. With a mixer the screen sets it: 60 Hz
// gives 16666, and a rate of 1 Hz or less gives that same value. Otherwise the stream's interval
// is used. The 1 ms floor keeps the result at 1000 or more, so scheduleBufferedUpdate can divide
// by it.
std::int64_t buffered_interval_us(bool mixer_pacing, double refresh_rate_hz, double stream_frame_interval_ms) {
  double ms = stream_frame_interval_ms;
  if (mixer_pacing) ms = refresh_rate_hz > 1.0 ? 1000.0 / refresh_rate_hz : 16.666666666666668;
  if (ms <= 1.0) ms = 1.0;
  return static_cast<std::int64_t>(ms * 1000.0);
}

void QmlMainWindow::setStreamMaxFPS(unsigned int fps) {
  // A rate of 0 would divide by zero, so it gets the interval of about 60 fps. The value is kept
  // twice: the plain field is for scheduleBufferedUpdate on the window's thread, the atomic for
  // the render pass.
  grid_.stream_frame_interval_ms = fps == 0 ? 16.6667 : 1000.0 / fps;
  stream_.frame_interval_ms.store(grid_.stream_frame_interval_ms);
}

void QmlMainWindow::handleBufferedPlaybackWake(long long fire_time) {
  logTimerFireInterval(fire_time);
  // Set before the call, because mixer-paced playback draws only when it can take this flag.
  grid_.buffered_wake_pending.store(1);
  scheduleBufferedUpdate(Timer);
}

void QmlMainWindow::handleDeferredPresentWake(long long fire_time) {
  logTimerFireInterval(fire_time);
  // A present that was cancelled, or taken over by finishRenderGuard, leaves 0 here, and a late
  // wake for it ends.
  if (grid_.deferred_present_pending.exchange(0) == 0) return;
  bool scheduled;
  {
    base::MutexLock lock(requests_.mutex);
    scheduled = requests_.render_scheduled;
  }
  const bool active = requests_.render_active.load() != 0;
  DeferredWake wake;
  wake.fire_time = fire_time;
  wake.armed_wakeup_us = grid_.deferred_present_wakeup_us;
  wake.target_us = present_.throttle.targetUs();
  wake.blocked = scheduled || active;
  logDeferredPresentWake(wake);
  if (!scheduled && !active) {
    scheduleUpdate(false, VSync);
    return;
  }
  // A pass is scheduled or running, so the present stays pending and is tried again 1 ms after
  // this fire time, unless finishRenderGuard takes it sooner.
  grid_.deferred_present_pending.store(1);
  grid_.deferred_present_wakeup_us = fire_time + 1000;
  if (grid_.deferred_pacer) grid_.deferred_pacer->armWake(grid_.deferred_present_wakeup_us);
  logDeferredPresentRetry(fire_time, grid_.deferred_pacer && grid_.deferred_pacer->armedAndRunning(), active,
                          scheduled);
}

// Keeps the grid of draw deadlines and decides whether a call draws now or arms the pacer. Most of
// the grid's fields are plain, so calls from other threads are posted to the window's thread
// instead of touching them.
void QmlMainWindow::scheduleBufferedUpdate(UpdateRequestReason reason) {
  if (QThread::currentThread() != thread()) {
    postToWindow([this, reason] { scheduleBufferedUpdate(reason); });
    return;
  }
  if (!grid_.buffered_pacer) return;
  const bool mixer_pacing = stream_.session_attached != 0 && stream_.frame_mixer_active != 0;
  const QScreen* s = screen();
  const std::int64_t interval =
      buffered_interval_us(mixer_pacing, s ? s->refreshRate() : 0.0, grid_.stream_frame_interval_ms);
  const std::int64_t now_us = now();
  const std::int64_t previous_interval = grid_.buffered_interval_us;
  // A changed interval, or no grid yet, starts the grid one interval after the last swap, or after
  // now when nothing has been swapped.
  if (interval != grid_.buffered_interval_us || grid_.buffered_deadline_us == 0) {
    grid_.buffered_interval_us = interval;
    const std::int64_t anchor = grid_.last_swap_us.load();
    grid_.buffered_deadline_us = (anchor > 0 ? anchor : now_us) + interval;
  }
  // Steps by whole intervals to the first grid point after now, which keeps the grid's phase. With
  // deadline 100000, interval 16666 and now 140000, 40000 / 16666 + 1 is 3 steps, giving 149998.
  // Now must not lie before the deadline; both callers have returned by then if it does.
  auto move_past_now = [&] {
    grid_.buffered_deadline_us += interval * ((now_us - grid_.buffered_deadline_us) / interval + 1);
  };
  // Without the mixer, an early call arms the pacer for the deadline, and a due one asks for the
  // update at once without arming it.
  if (!mixer_pacing) {
    if (now_us < grid_.buffered_deadline_us) {
      grid_.buffered_pacer->armWake(grid_.buffered_deadline_us);
      return;
    }
    move_past_now();
    scheduleUpdate(false, reason);
    return;
  }
  const bool armed = grid_.buffered_pacer->armedAndRunning();
  // The armed wake already covers this call. A changed interval goes on to arm again, though
  // armWake still keeps the earlier deadline.
  if (armed && interval == previous_interval) return;
  const bool rendering = requests_.render_active.load() != 0;
  if (rendering || now_us < grid_.buffered_deadline_us) {
    const std::int64_t left = grid_.buffered_deadline_us - now_us;
    // In these statistics a positive value is time left and a negative one is lateness; a deadline
    // that passes during rendering is logged as 1.
    logBufferedPacingStats(now_us, interval, rendering ? std::max<std::int64_t>(left, 1) : left, true, armed);
    grid_.buffered_pacer->armWake(grid_.buffered_deadline_us);
    return;
  }
  const std::int64_t passed_by = now_us - grid_.buffered_deadline_us;
  move_past_now();
  logBufferedPacingStats(now_us, interval, -passed_by, true, armed);
  // A timer tick with no picture pending, an empty queue, an unchanged scene and no reset queued
  // only arms the next grid point. Other reasons skip this test.
  if (reason == Timer && pending_.present.load() == 0) {
    int frames;
    {
      std::lock_guard lock(queue_.mutex);
      frames = queue_.frame_count.load();
    }
    if (frames == 0 && quick_.need_sync.load() == 0 && quick_.scene_dirty.load() == 0 &&
        placebo_reset_queued_.load() == 0) {
      grid_.buffered_pacer->armWake(grid_.buffered_deadline_us);
      return;
    }
  }
  grid_.buffered_pacer->armWake(grid_.buffered_deadline_us);
  // Taking the flag lets one timer wake lead to at most one update here; without a wake to take, a
  // call only keeps the pacer armed.
  if (grid_.buffered_wake_pending.exchange(0) != 0) scheduleUpdate(false, reason);
}

// The update request: on Vulkan a changed scene ends a running present wait and always posts; a forced PendingFrame
// runs at once; other requests merge into the one outstanding update unless forced.
void QmlMainWindow::scheduleUpdate(bool force, UpdateRequestReason reason) {
  if (QThread::currentThread() != thread()) {
    postToWindow([this, force, reason] { scheduleUpdate(force, reason); });
    return;
  }
  if (ports_.update_requested) ports_.update_requested(force, reason);
  if (render_backend_ == RenderBackend::Vulkan && (reason == SceneChanged || reason == RenderRequested)) {
    if (requests_.render_active.load() != 0 || present_.in_flight.load() != 0) present_.throttle.abortWait();
    requests_.update_scheduled.store(1);
  } else if (reason == PendingFrame && force) {
    // This path leaves update_scheduled alone, so an update already posted still runs after this
    // one.
    last_update_reason_.store(reason);
    const std::int64_t t = now();
    requests_.update_requested_us.store(t);
    requests_.update_started_us.store(t);
    update();
    return;
  } else if (force) {
    requests_.update_scheduled.store(1);
  } else {
    // The first request turns 0 into 1 and posts. Those merged into it return here, so the first
    // one's reason and request time stay in place.
    int expected = 0;
    if (!requests_.update_scheduled.compare_exchange_strong(expected, 1)) return;
  }
  last_update_reason_.store(reason);
  requests_.update_requested_us.store(now());
  postToWindow([this] {
    // Cleared before update(), so a request raised during it posts a new update instead of being
    // lost in this one.
    requests_.update_scheduled.store(0);
    const std::int64_t started = now();
    requests_.update_started_us.store(started);
    const std::int64_t requested = requests_.update_requested_us.load();
    if (requested > 0 && requested <= started) logScheduleToUpdateStats(started, started - requested);
    update();
  });
}

// Asks for another pass if something is left to show, trying the cached depth before the queue
// itself. During a Vulkan present it does nothing, since a pass would end at entry.
void QmlMainWindow::scheduleRenderIfBacklog(UpdateRequestReason reason) {
  if (render_backend_ == RenderBackend::Vulkan && present_.in_flight.load() != 0) return;
  if (direct_.enabled) {
    bool stored;
    {
      base::MutexLock lock(direct_.mutex);
      stored = direct_.newest != nullptr;
    }
    if (stored) requestRender(false, reason);
    return;
  }
  if (queue_.cached_depth.load() >= 1) {
    requestRender(false, reason);
    return;
  }
  {
    // A queue in use is passed over, not waited for, and the pending-picture test below still
    // runs. The lock is dropped before requestRender so that the call does not run under it.
    std::unique_lock lock(queue_.mutex, std::try_to_lock);
    if (lock.owns_lock()) {
      const int frames = queue_.frame_count.load();
      queue_.cached_depth.store(frames);
      if (frames > 0) {
        lock.unlock();
        requestRender(false, reason);
        return;
      }
    }
  }
  if (pending_.present.load() != 0 || pending_.apply_in_progress.load() != 0 ||
      placebo_reset_queued_.load() != 0)
    requestRender(false, reason);
}

bool QmlMainWindow::throttleFramePresentation(double interval_s) {
  const PresentThrottle::Decision d = present_.throttle.throttle(interval_s);
  if (d.paced) {
    PresentDecision record;
    record.remaining_us = d.remaining_us;
    record.estimate_us = d.estimate_us;
    record.deferred = d.deferred;
    record.target_us = d.target_us;
    record.wakeup_target_us = d.wakeup_us;
    record.lead_us = d.lead_us;
    record.extra_lead_us = submit_swap_estimate_us().load();
    logPresentDecision(now(), record);
  }
  if (!d.paced && interval_s > 0) return true;  // rounds to 0 µs: ignored
  // This present replaces a deferred one. With the flag cleared first, a wake already on its way
  // finds 0 in handleDeferredPresentWake and ends.
  grid_.deferred_present_pending.store(0);
  if (grid_.deferred_pacer) grid_.deferred_pacer->cancelWake();
  return true;
}

bool QmlMainWindow::enqueueDeferredSwap(long long submit_request_us, int queue_depth, int depth_limit,
                                        bool pending_frame_waiting, bool overflow_backlog,
                                        long long target_interval_us, long long frame_interval_us) {
  if (!present_.enabled.load() || !present_.thread || render_backend_ != RenderBackend::Vulkan ||
      !targets_.hasSwapchain())
    return false;
  // Set before the hand-over, because the thread may start the task before enqueue returns, and a
  // pass must not begin meanwhile. A refused task has to clear it, or later Vulkan passes would
  // keep ending at entry.
  present_.in_flight.store(1);
  const DeferredSwapTask task{submit_request_us, queue_depth,        depth_limit,      pending_frame_waiting,
                              overflow_backlog,  target_interval_us, frame_interval_us};
  if (!present_.thread->enqueue(task)) {
    present_.in_flight.store(0);
    return false;
  }
  return true;
}

// Paces, submits and swaps one frame, in that order. The depth, limit and backlog values are those
// of the hand-over, as the queue may have moved on since.
void QmlMainWindow::processDeferredSwapTask(long long submit_request_us, int queue_depth, int depth_limit,
                                            bool pending_frame_waiting, bool overflow_backlog,
                                            long long target_interval_us, long long frame_interval_us) {
  if (!targets_.hasSwapchain()) return;
  const std::int64_t start = now();
  if (start >= submit_request_us) logLatencyStats("submit_queue_delay", start - submit_request_us);
  // An interval of 0 skips the pacing. Otherwise microseconds become seconds: 16667 with a factor
  // of 0.9 gives about 0.015.
  if (frame_interval_us > 0) {
    const DeferredSwapTask task{submit_request_us, queue_depth,        depth_limit,      pending_frame_waiting,
                                overflow_backlog,  target_interval_us, frame_interval_us};
    const double factor = deferred_pacing_factor(task);
    throttleFramePresentation(static_cast<double>(frame_interval_us) / 1000000.0 * factor);
    logLatencyStats("submit_pacing_wait", now() - start);
  }
  // The render thread neither replaces nor resizes the swapchain while this task runs (it waits for it first), and the
  // swapchain's calls take libplacebo's own lock, never targets_.mutex (see swapchaintargets.h).
  pl_swapchain swapchain = nullptr;
  {
    std::lock_guard lock(targets_.mutex);
    swapchain = targets_.swapchain;
  }
  if (!swapchain) return;
  present_.submit_active.store(1);
  const std::int64_t submit_start = now();
  const bool submitted = pl_swapchain_submit_frame(swapchain);
  // Without a submitted frame there is no swap, so last_swap_us and the presented count stay as
  // they were.
  if (!submitted) {
    present_.submit_active.store(0);
    qCWarning(rovendGui) << "Failed to submit Placebo frame on deferred thread!";
    return;
  }
  const std::int64_t submit_end = now();
  pass_.submitted.fetch_add(1);
  if (render_backend_ == RenderBackend::Vulkan) confirmVulkanStartup();
  logLatencyStats("pl_swapchain_submit_frame", submit_end - submit_start);
  if (submit_end > submit_start) {
    logLatencyStats("submit_call", submit_end - submit_start);
    logLatencyStats("submit_frame_block", submit_end - submit_start);
  }
  logSubmitDuration(submit_end - submit_start, queue_depth, true);
  recordPhaseStall("submit", submit_end - submit_start, queue_depth, depth_limit);
  recordPresentOutlier("submit_call", submit_end - submit_start, target_interval_us, queue_depth, depth_limit);
  logPresentSubmitStats(submit_end, frame_interval_us > 0, false, target_interval_us);
  const std::int64_t swap_start = now();
  pl_swapchain_swap_buffers(swapchain);
  present_.submit_active.store(0);
  const std::int64_t swap_end = now();
  logSwapInterval(swap_end);
  recordPhaseStall("swap", swap_end - swap_start, queue_depth, depth_limit);
  logLatencyStats("swap_call", swap_end - swap_start);
  recordPresentOutlier("swap_call", swap_end - swap_start, target_interval_us, queue_depth, depth_limit);
  // The swap's end is the anchor from which scheduleBufferedUpdate starts a new grid.
  grid_.last_swap_us.store(swap_end);
  pass_.last_present_us.store(swap_end);
  present_.presented.fetch_add(1);
  if (quick_.video_frame_ready.load() != 0) {
    const unsigned long long token = visibility_token_.load();
    postToWindow([this, token] { completeStartupVideoVisibility(token); });
  }
  logPresentCompletionStats(swap_end, submit_request_us, swap_end, queue_depth, render_backend_, true);
  // Measured from the task's start, so the estimate includes the pacing wait, as it does in
  // submitFrame.
  fold_submit_swap_estimate(swap_end - start);
}

void QmlMainWindow::drainDeferredSwaps() {
  // Waiting comes first because the check below gives up while the thread has work.
  if (present_.thread) present_.thread->waitIdle();
  finalizeDeferredPresentIfIdle();
}

void QmlMainWindow::finalizeDeferredPresentIfIdle() {
  if (present_.thread && present_.thread->busyOrPending()) return;
  if (present_.in_flight.load() != 0) return;
  // Reached only with the thread idle and no present in flight; a pass requested earlier could end
  // at entry. Buffered work decides the reason given.
  requestRender(false, hasBufferedWork() ? PendingFrame : FinalizePending);
}

void QmlMainWindow::noteLoadingTransitionComplete() {
  // Neither posts nor signals: the next update syncs the scene.
  if (quick_.need_sync.exchange(1) == 0) logQuickNeedSyncArm("loading_transition_complete");
}

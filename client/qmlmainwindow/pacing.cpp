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

std::int64_t buffered_interval_us(bool mixer_pacing, double refresh_rate_hz, double stream_frame_interval_ms) {
  double ms = stream_frame_interval_ms;
  if (mixer_pacing) ms = refresh_rate_hz > 1.0 ? 1000.0 / refresh_rate_hz : 16.666666666666668;
  if (ms <= 1.0) ms = 1.0;
  return static_cast<std::int64_t>(ms * 1000.0);
}

void QmlMainWindow::setStreamMaxFPS(unsigned int fps) {
  stream_frame_interval_ms_ = fps == 0 ? 16.6667 : 1000.0 / fps;
  frame_interval_ms_.store(stream_frame_interval_ms_);
}

void QmlMainWindow::handleBufferedPlaybackWake(long long fire_time) {
  logTimerFireInterval(fire_time);
  buffered_wake_pending_.store(1);
  scheduleBufferedUpdate(Timer);
}

void QmlMainWindow::handleDeferredPresentWake(long long fire_time) {
  logTimerFireInterval(fire_time);
  if (deferred_present_pending_.exchange(0) == 0) return;
  bool scheduled;
  {
    std::lock_guard lock(schedule_mutex_);
    scheduled = render_scheduled_;
  }
  const bool active = render_active_.load() != 0;
  DeferredWake wake;
  wake.fire_time = fire_time;
  wake.armed_wakeup_us = deferred_present_wakeup_us_;
  wake.target_us = throttle_.targetUs();
  wake.blocked = scheduled || active;
  logDeferredPresentWake(wake);
  if (!scheduled && !active) {
    scheduleUpdate(false, VSync);
    return;
  }
  deferred_present_pending_.store(1);
  deferred_present_wakeup_us_ = fire_time + 1000;
  if (deferred_pacer_) deferred_pacer_->armWake(deferred_present_wakeup_us_);
  logDeferredPresentRetry(fire_time, deferred_pacer_ && deferred_pacer_->armedAndRunning(), active, scheduled);
}

void QmlMainWindow::scheduleBufferedUpdate(UpdateRequestReason reason) {
  if (QThread::currentThread() != thread()) {
    postToWindow([this, reason] { scheduleBufferedUpdate(reason); });
    return;
  }
  if (!buffered_pacer_) return;
  const bool mixer_pacing = session_attached_ != 0 && frame_mixer_active_ != 0;
  const QScreen* s = screen();
  const std::int64_t interval =
      buffered_interval_us(mixer_pacing, s ? s->refreshRate() : 0.0, stream_frame_interval_ms_);
  const std::int64_t now_us = now();
  const std::int64_t previous_interval = buffered_interval_us_;
  if (interval != buffered_interval_us_ || buffered_deadline_us_ == 0) {
    buffered_interval_us_ = interval;
    const std::int64_t anchor = last_swap_us_.load();
    buffered_deadline_us_ = (anchor > 0 ? anchor : now_us) + interval;
  }
  auto move_past_now = [&] {
    buffered_deadline_us_ += interval * ((now_us - buffered_deadline_us_) / interval + 1);
  };
  if (!mixer_pacing) {
    if (now_us < buffered_deadline_us_) {
      buffered_pacer_->armWake(buffered_deadline_us_);
      return;
    }
    move_past_now();
    scheduleUpdate(false, reason);
    return;
  }
  const bool armed = buffered_pacer_->armedAndRunning();
  if (armed && interval == previous_interval) return;
  const bool rendering = render_active_.load() != 0;
  if (rendering || now_us < buffered_deadline_us_) {
    const std::int64_t left = buffered_deadline_us_ - now_us;
    logBufferedPacingStats(now_us, interval, rendering ? std::max<std::int64_t>(left, 1) : left, true, armed);
    buffered_pacer_->armWake(buffered_deadline_us_);
    return;
  }
  const std::int64_t passed_by = now_us - buffered_deadline_us_;
  move_past_now();
  logBufferedPacingStats(now_us, interval, -passed_by, true, armed);
  if (reason == Timer && pending_frame_present_.load() == 0) {
    int frames;
    {
      std::lock_guard lock(queue_mutex_);
      frames = queue_frame_count_.load();
    }
    if (frames == 0 && quick_need_sync_.load() == 0 && quick_scene_dirty_.load() == 0 &&
        placebo_reset_queued_.load() == 0) {
      buffered_pacer_->armWake(buffered_deadline_us_);
      return;
    }
  }
  buffered_pacer_->armWake(buffered_deadline_us_);
  if (buffered_wake_pending_.exchange(0) != 0) scheduleUpdate(false, reason);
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
    if (render_active_.load() != 0 || deferred_swap_in_flight_.load() != 0) throttle_.abortWait();
    update_scheduled_.store(1);
  } else if (reason == PendingFrame && force) {
    last_update_reason_.store(reason);
    const std::int64_t t = now();
    update_requested_us_.store(t);
    update_started_us_.store(t);
    update();
    return;
  } else if (force) {
    update_scheduled_.store(1);
  } else {
    int expected = 0;
    if (!update_scheduled_.compare_exchange_strong(expected, 1)) return;
  }
  last_update_reason_.store(reason);
  update_requested_us_.store(now());
  postToWindow([this] {
    update_scheduled_.store(0);
    const std::int64_t started = now();
    update_started_us_.store(started);
    const std::int64_t requested = update_requested_us_.load();
    if (requested > 0 && requested <= started) logScheduleToUpdateStats(started, started - requested);
    update();
  });
}

void QmlMainWindow::scheduleRenderIfBacklog(UpdateRequestReason reason) {
  if (render_backend_ == RenderBackend::Vulkan && deferred_swap_enabled_.load() &&
      deferred_swap_in_flight_.load() != 0)
    return;
  if (direct_frame_mapping_) {
    bool stored;
    {
      std::lock_guard lock(direct_frame_mutex_);
      stored = direct_frame_ != nullptr;
    }
    if (stored) requestRender(false, reason);
    return;
  }
  if (cached_queue_depth_.load() >= 1) {
    requestRender(false, reason);
    return;
  }
  {
    std::unique_lock lock(queue_mutex_, std::try_to_lock);
    if (lock.owns_lock()) {
      const int frames = queue_frame_count_.load();
      cached_queue_depth_.store(frames);
      if (frames > 0) {
        lock.unlock();
        requestRender(false, reason);
        return;
      }
    }
  }
  if (pending_frame_present_.load() != 0 || pending_apply_in_progress_.load() != 0 ||
      placebo_reset_queued_.load() != 0)
    requestRender(false, reason);
}

bool QmlMainWindow::throttleFramePresentation(double interval_s) {
  const PresentThrottle::Decision d = throttle_.throttle(interval_s);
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
  deferred_present_pending_.store(0);
  if (deferred_pacer_) deferred_pacer_->cancelWake();
  return true;
}

bool QmlMainWindow::enqueueDeferredSwap(long long submit_request_us, int queue_depth, int depth_limit,
                                        bool pending_frame_waiting, bool overflow_backlog,
                                        long long target_interval_us, long long frame_interval_us) {
  if (!deferred_swap_enabled_.load() || !deferred_swap_thread_ || render_backend_ != RenderBackend::Vulkan ||
      !hasSwapchain())
    return false;
  deferred_swap_in_flight_.store(1);
  const DeferredSwapTask task{submit_request_us, queue_depth,        depth_limit,      pending_frame_waiting,
                              overflow_backlog,  target_interval_us, frame_interval_us};
  if (!deferred_swap_thread_->enqueue(task)) {
    deferred_swap_in_flight_.store(0);
    return false;
  }
  return true;
}

void QmlMainWindow::processDeferredSwapTask(long long submit_request_us, int queue_depth, int depth_limit,
                                            bool pending_frame_waiting, bool overflow_backlog,
                                            long long target_interval_us, long long frame_interval_us) {
  if (!hasSwapchain()) return;
  const std::int64_t start = now();
  if (start >= submit_request_us) logLatencyStats("submit_queue_delay", start - submit_request_us);
  if (frame_interval_us > 0) {
    const DeferredSwapTask task{submit_request_us, queue_depth,        depth_limit,      pending_frame_waiting,
                                overflow_backlog,  target_interval_us, frame_interval_us};
    const double factor = deferred_pacing_factor(task);
    throttleFramePresentation(static_cast<double>(frame_interval_us) / 1000000.0 * factor);
    logLatencyStats("submit_pacing_wait", now() - start);
  }
  std::lock_guard lock(swapchain_mutex_);
  if (!swapchain_) return;
  deferred_submit_active_.store(1);
  const std::int64_t submit_start = now();
  const bool submitted = pl_swapchain_submit_frame(swapchain_);
  if (!submitted) {
    deferred_submit_active_.store(0);
    qCWarning(rovendGui) << "Failed to submit Placebo frame on deferred thread!";
    return;
  }
  const std::int64_t submit_end = now();
  passes_submitted_.fetch_add(1);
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
  pl_swapchain_swap_buffers(swapchain_);
  deferred_submit_active_.store(0);
  const std::int64_t swap_end = now();
  logSwapInterval(swap_end);
  recordPhaseStall("swap", swap_end - swap_start, queue_depth, depth_limit);
  logLatencyStats("swap_call", swap_end - swap_start);
  recordPresentOutlier("swap_call", swap_end - swap_start, target_interval_us, queue_depth, depth_limit);
  last_swap_us_.store(swap_end);
  last_present_us_.store(swap_end);
  deferred_swaps_presented_.fetch_add(1);
  if (video_frame_ready_.load() != 0) {
    const unsigned long long token = visibility_token_.load();
    postToWindow([this, token] { completeStartupVideoVisibility(token); });
  }
  logPresentCompletionStats(swap_end, submit_request_us, swap_end, queue_depth, render_backend_, true);
  fold_submit_swap_estimate(swap_end - start);
}

void QmlMainWindow::drainDeferredSwaps() {
  if (deferred_swap_thread_) deferred_swap_thread_->waitIdle();
  finalizeDeferredPresentIfIdle();
}

void QmlMainWindow::finalizeDeferredPresentIfIdle() {
  if (deferred_swap_thread_ && deferred_swap_thread_->busyOrPending()) return;
  if (deferred_swap_in_flight_.load() != 0) return;
  requestRender(false, hasBufferedWork() ? PendingFrame : FinalizePending);
}

void QmlMainWindow::noteLoadingTransitionComplete() {
  // Neither posts nor signals: the next update syncs the scene.
  if (quick_need_sync_.exchange(1) == 0) logQuickNeedSyncArm("loading_transition_complete");
}

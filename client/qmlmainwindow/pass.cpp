// One render pass: pending requests, the render parameters, the frame queue advanced to the next vsync (or the newest
// picture mapped directly), the swapchain frame with the QML interface as its overlay, the video placed by mode and
// zoom, then submit and swap; and the end-of-cycle bookkeeping that decides the follow-up request.
extern "C" {
#include <libavutil/frame.h>
}

#include <QScreen>
#include <QThread>

#include <cmath>

#include "placebo/libav.h"
#include "qmlmainwindow/diagnostics.h"
#include "qmlmainwindow/frametiming.h"
#include "qmlmainwindow/gpu.h"
#include "qmlmainwindow/passchoices.h"
#include "qmlmainwindow/qmlmainwindow.h"
#include "qmlmainwindow/queueframes.h"
#include "settings/enums.h"

double display_frame_duration(double refresh_rate_hz) {
  return refresh_rate_hz > 1.0 ? 1.0 / refresh_rate_hz : 0.016666666666666666;
}

int QmlMainWindow::queueDepthHint() {
  const int cached = queue_.cached_depth.load();
  if (cached > 0) return cached;
  std::unique_lock lock(queue_.mutex, std::try_to_lock);
  if (!lock.owns_lock()) return 0;
  const int depth = queue_.frame_count.load();
  queue_.cached_depth.store(depth);
  return depth;
}

namespace {
// The last successful submit of any window (the present-interval outlier's reference).
std::atomic<std::int64_t> g_last_submit_us{0};
}  // namespace

void QmlMainWindow::recordPhaseStall(const char* phase, std::int64_t duration, int depth, int limit) {
  if (!render_diag::gathering()) return;
  bool scheduled, pending;
  {
    base::MutexLock lock(requests_.mutex);
    scheduled = requests_.render_scheduled;
    pending = requests_.render_pending;
  }
  logRenderPhaseStall(now(), phase, duration, depth, limit, pending_.present.load() != 0,
                      requests_.render_active.load() != 0, scheduled, pending);
}

void QmlMainWindow::recordPresentOutlier(const char* stage, std::int64_t duration, std::int64_t target, int depth,
                                         int limit) {
  if (!render_diag::gathering()) return;
  bool scheduled, pending;
  {
    base::MutexLock lock(requests_.mutex);
    scheduled = requests_.render_scheduled;
    pending = requests_.render_pending;
  }
  logPresentOutlier(stage, now(), duration, targets_.vsync_enabled, false, target, depth, limit,
                    pending_.present.load() != 0, requests_.render_active.load() != 0, scheduled, pending);
}

// Clears the render flags; true when requests came in during the pass (one follow-up is posted for them).
bool QmlMainWindow::endRenderCycle() {
  bool pending;
  int count;
  {
    base::MutexLock lock(requests_.mutex);
    pending = requests_.render_pending;
    count = requests_.cycle_pending_count;
    requests_.render_scheduled = false;
    requests_.render_pending = false;
  }
  if (!pending) {
    present_.throttle.clearAbort();
    scheduleRenderIfBacklog(PendingFrame);
    return false;
  }
  render_diag::verboseLine("[latency] render_cycle_pending count=" + QString::number(count));
  const bool release = pending_.release_requested.load() != 0;
  postToWindow([this, release] {
    pending_.update_requested.store(0);
    if (render_backend_ == RenderBackend::Vulkan && present_.in_flight.load() != 0) return;
    scheduleUpdate(false, release && pending_.present.load() != 0 ? PendingFrame : FinalizePending);
  });
  return true;
}

void QmlMainWindow::finishRenderGuard() {
  requests_.render_active.store(0);
  pass_.last_render_end_us.store(now());
  if (pending_.present.load() != 0) {
    if (pending_.release_requested.exchange(1) == 0) {
      pending_.release_requested_at_us.store(now());
      requestRender(false, PendingFrame);
    }
  } else {
    scheduleRenderIfBacklog(PendingFrame);
  }
  if (grid_.deferred_present_pending.exchange(0) != 0) {
    bool busy;
    {
      base::MutexLock lock(requests_.mutex);
      busy = requests_.render_scheduled || requests_.render_pending;
    }
    if (busy) {
      grid_.deferred_present_pending.store(1);
    } else {
      if (grid_.deferred_pacer) grid_.deferred_pacer->cancelWake();
      requestRender(false, VSync);
    }
  }
}

void QmlMainWindow::postRecreateRefresh() {
  postToWindow([this] {
    armQuickNeedSync("swapchain_recreate_refresh");
    quick_.scene_dirty.store(1);
    scheduleUpdate(true, VSync);
  });
}

void QmlMainWindow::noSwapchain(bool recreated) {
  const bool requests = endRenderCycle();
  if (!requests && (queueDepthHint() > 0 || placebo_reset_queued_.load() != 0)) requestRender(false, NoSwapchain);
  if (recreated) postRecreateRefresh();
}

// The submit step: a rendered frame is handed to the deferred swap thread (Vulkan, when it is on and idle) or paced
// by the throttle and presented here; a frame not rendered is submitted, never swapped, and resets the pacing; a
// rendered one is swapped even when its submit failed.
bool QmlMainWindow::submitFrame(bool rendered, const SubmitRecord& r) {
  const std::int64_t t1 = now();
  const int depth = queueDepthHint();
  const int limit = r.depth_limit;
  logPresentTrace(t1, rendered, depth, r.timer_owned_playback, render_backend_);
  queue_.backlog.store(next_queue_backlog(queue_.backlog.load() != 0, limit, depth, pending_.present.load() != 0,
                                         queue_.depth_average.load())
                          ? 1
                          : 0);
  if (t1 >= r.start_frame_done_us) {
    const std::int64_t elapsed = t1 - r.start_frame_done_us;
    logLatencyStats("start_frame_to_submit", elapsed);
    if (!r.backlogged && r.frame_period_us > 0 && elapsed <= 2 * r.frame_period_us)
      fold_estimate(present_.throttle.start_to_submit_us, elapsed);
  }
  bool throttled = true;
  if (rendered) {
    if (render_backend_ == RenderBackend::Vulkan && present_.enabled.load() && present_.thread &&
        present_.in_flight.load() == 0) {
      const auto frame_interval =
          static_cast<long long>(std::max(r.present_interval_s * 1000000.0, 1.0) + 0.5);
      if (enqueueDeferredSwap(t1, depth, limit, r.backlogged, r.overflow_waiting, r.frame_period_us, frame_interval))
        return true;
      throttled = false;  // refused: presented here at once
    }
    if (throttled) {
      const double factor = r.overflow_waiting ? 0.8 : queue_.backlog.load() != 0 ? 0.9 : 1.0;
      throttleFramePresentation(factor * r.present_interval_s);
    }
  } else {
    grid_.deferred_present_pending.store(0);
    present_.throttle.reset();
    if (grid_.deferred_pacer) grid_.deferred_pacer->cancelWake();
  }
  if (pass_.first_submit_hook_run.exchange(1) == 0 && ports_.faults.before_first_submit)
    ports_.faults.before_first_submit();
  // The swapchain's calls take libplacebo's own lock, never targets_.mutex (see swapchaintargets.h).
  const std::int64_t start = now();
  bool submitted = pl_swapchain_submit_frame(targets_.swapchain);
  if (ports_.faults.submit) submitted = ports_.faults.submit();
  if (submitted) {
    const std::int64_t done = now();
    const std::int64_t took = done - start;
    logLatencyStats("pl_swapchain_submit_frame", took);
    if (took > 0) {
      logLatencyStats("submit_call", took);
      logLatencyStats("submit_frame_block", took);
    }
    logSubmitDuration(took, queue_.frame_count.load(), false);
    recordPhaseStall("submit", took, depth, limit);
    recordPresentOutlier("submit_call", took, r.frame_period_us, depth, limit);
    logPresentSubmitStats(done, throttled, r.timer_owned_playback, r.frame_period_us);
    const std::int64_t previous = g_last_submit_us.exchange(done);
    if (rendered && previous > 0 && previous <= done)
      recordPresentOutlier("present_interval", done - previous, r.frame_period_us, depth, limit);
  }
  if (!submitted) qCWarning(rovendGui) << "Failed to submit Placebo frame!";
  if (submitted) {
    pass_.submitted.fetch_add(1);
    confirmVulkanStartup();
  }
  if (!rendered) return submitted;
  const std::int64_t submit_end = submitted ? now() : t1;
  logLatencyStats("submit_to_swap", now() - submit_end);
  const std::int64_t swap_start = now();
  pl_swapchain_swap_buffers(targets_.swapchain);
  const std::int64_t done = now();
  grid_.last_swap_us.store(done);
  logSwapInterval(done);
  recordPhaseStall("swap", done - swap_start, depth, limit);
  logLatencyStats("swap_call", done - swap_start);
  recordPresentOutlier("swap_call", done - swap_start, r.frame_period_us, depth, limit);
  if (pass_.render_entry_us > 0 && done >= pass_.render_entry_us)
    logLatencyStats("render_to_swap", done - pass_.render_entry_us);
  fold_submit_swap_estimate(done - t1);
  logPresentCompletionStats(done, t1, done, depth, render_backend_, false);
  pass_.last_present_us.store(done);
  pass_.swapped.fetch_add(1);
  if (quick_.video_frame_ready.load() != 0) {
    const unsigned long long token = visibility_token_.load();
    postToWindow([this, token] { completeStartupVideoVisibility(token); });
  }
  return submitted;
}

// The state of one render pass, handed from step to step.
struct QmlMainWindow::PassState {
  std::int64_t entry = 0;
  bool direct = false;      // direct frame mapping: the newest picture, no queue
  bool queue_held = false;  // the pass holds the frame queue (queue_.in_use_by_render)
  bool recreated = false;   // the swapchain was recreated at entry
  std::shared_ptr<const RenderSnapshot> snapshot;  // the settings the pass renders with
  pl_render_params params;
  bool attached = false;
  DisplayTarget display;
  double display_duration = 0;
  bool mixer = false;
  double present_interval = 0;
  bool overflow_waiting = false;
  int limit = 0;
  int depth = 0;
  bool backlogged = false;
  pl_queue_params qparams{};
  pl_frame_mix mix{};
  const pl_frame* direct_frames[1] = {nullptr};
  std::uint64_t direct_signatures[1] = {0};
  float direct_timestamps[1] = {0.0f};
  bool kept_enqueued = false;
  int reset_count_seen = 0;
  std::int64_t frame_period = 0;
  pl_swapchain_frame frame{};
  std::int64_t started_at = 0;
  SubmitRecord submit;
  const pl_frame* reference = nullptr;  // the picture whose colour the pass takes
  pl_frame target{};
  pl_overlay_part part{};
  pl_overlay overlay{};
  std::int64_t setup_mark = 0;
  bool rendered = false;
};

void QmlMainWindow::render() {
  if (gpu_.vulkan_fallback_in_progress.load() != 0) return dropRenderRequests();
  if (closing_.load()) {
    // A frame its last sync began; a swap handed over before the close may still be on the device's queue.
    if (quick_.frame_begun && present_.thread) present_.thread->waitIdle();
    endFrame();
    return dropRenderRequests();
  }
  PassState pass;
  pass.entry = now();
  noteRenderEntry(pass.entry);
  requests_.render_active.store(1);
  struct Guard {
    QmlMainWindow* w;
    ~Guard() { w->finishRenderGuard(); }
  } guard{this};
  pass.direct = direct_.enabled;
  applyRequestedPendingRelease(pass.entry);
  // A pass never overlaps a deferred submit, even once the hand-over is switched off: the swap thread asks for the
  // next pass when it is done.
  if (render_backend_ == RenderBackend::Vulkan && present_.in_flight.load() != 0) {
    endRenderCycle();
    return;
  }
  if (!takeRenderRequests(pass)) return;
  choosePassParams(pass);
  if (pass.direct) {
    mapDirectPicture(pass);
  } else if (!takeQueueMix(pass)) {
    return;
  }
  if (!startSwapchainFrame(pass)) {
    if (render_backend_ == RenderBackend::OpenGL) doneOpenGLContextCurrent();
    releaseRenderQueue(pass);
    return;
  }
  chooseColourAndTarget(pass);
  if (pass.target.num_planes == 0) {
    qCWarning(rovendGui) << "Swapchain frame contains no planes, skipping render";
  } else {
    blendInterface(pass);
    if (pass.mix.num_frames > 0) {
      drawVideo(pass);
    } else if (!pass.kept_enqueued) {
      drawInterfaceAlone(pass);
    }
  }
  finishPass(pass);
}

// While the Vulkan fallback runs, and once the program ends: the pass's requests are forgotten.
void QmlMainWindow::dropRenderRequests() {
  base::MutexLock lock(requests_.mutex);
  requests_.render_scheduled = false;
  requests_.render_pending = false;
  requests_.cycle_pending_count = 0;
}

// The entry's time kept, the cycle's pending count cleared, the request-to-entry latencies logged.
void QmlMainWindow::noteRenderEntry(std::int64_t entry) {
  pass_.render_entry_us = entry;
  {
    base::MutexLock lock(requests_.mutex);
    requests_.cycle_pending_count = 0;
  }
  const std::int64_t requested = requests_.update_requested_us.load();
  if (requested > 0 && requested <= entry) logLatencyStats("schedule_to_render", entry - requested);
  if (render_diag::gathering() && render_diag::verbose()) {
    const std::int64_t started = requests_.update_started_us.load();
    if (started > 0 && started <= entry) logUpdateToRenderStats(entry, entry - started);
    const std::int64_t dispatched = quick_.render_dispatch_us.load();
    if (dispatched > 0 && dispatched <= entry) logLatencyStats("render_dispatch_to_entry", entry - dispatched);
    const std::int64_t idle_since = pass_.last_render_end_us.load();
    if (idle_since > 0 && idle_since <= entry) logLatencyStats("render_idle_to_entry", entry - idle_since);
  }
}

// A pending picture whose release was asked for goes into the queue when it has room.
void QmlMainWindow::applyRequestedPendingRelease(std::int64_t entry) {
  if (pending_.release_requested.load() == 0) return;
  const std::int64_t at = pending_.release_requested_at_us.load();
  if (at > 0 && entry >= at) logLatencyStats("pending_release_wait_to_render", entry - at);
  if (applyPendingFrameIfQueueHasCapacity()) pending_.release_requested.store(0);
}

// The frame queue released by a pass that holds it.
void QmlMainWindow::releaseRenderQueue(PassState& pass) {
  if (!pass.queue_held) return;
  std::lock_guard lock(queue_.mutex);
  queue_.in_use_by_render.store(0);
  pass.queue_held = false;
}

// The requests at entry: the swapchain recreated, the queue reset, the renderer's cache flushed. False without a
// swapchain (the pass ends).
bool QmlMainWindow::takeRenderRequests(PassState& pass) {
  pass.recreated = targets_.recreate_requested.exchange(0) != 0;
  if (pass.recreated) {
    destroySwapchain();
    if (isExposed() && geometry().width() > 0 && geometry().height() > 0) {
      createSwapchain();
      resizeSwapchain();
    }
  }
  if (placebo_reset_queued_.exchange(0) != 0) resetPlaceboQueue();
  if (!targets_.swapchain) {
    if (render_backend_ == RenderBackend::OpenGL) quickPass();
    noSwapchain(pass.recreated);
    return false;
  }
  if (resets_.renderer_cache_flush_requested.exchange(0) != 0 && gpu_.renderer) pl_renderer_flush_cache(gpu_.renderer);
  return true;
}

// The render parameters, the display target, the present interval and the queue's parameters.
void QmlMainWindow::choosePassParams(PassState& pass) {
  // One snapshot for the whole pass: its preset, parameters, display target and placement agree.
  pass.snapshot = render_cell_->Get();
  const RenderSnapshot& snapshot = *pass.snapshot;
  chooseRenderParams(pass.params, snapshot);
  pass.attached = stream_.session_attached.load() != 0;
  if (pass.attached)
    pass.display = checked_display_target(snapshot.display_target_trc, snapshot.display_target_prim,
                                          snapshot.display_target_peak, snapshot.display_target_contrast);
  const QScreen* s = screen();
  pass.display_duration = display_frame_duration(s ? s->refreshRate() : 0.0);
  pass.mixer = pass.params.frame_mixer != nullptr;
  stream_.frame_mixer_active.store(pass.mixer ? 1 : 0);
  const double stream_interval_ms = stream_.frame_interval_ms.load();
  pass.present_interval = pass.attached && pass.mixer ? pass.display_duration
                          : stream_interval_ms > 0.0  ? stream_interval_ms / 1000.0
                                                      : 0.0;
  {
    std::lock_guard lock(pending_.mutex);
    pass.overflow_waiting = !pending_.overflow.empty();
  }
  pass.limit = effectiveQueueDepthLimit();
  pass.depth = queueDepthHint();
  pass.backlogged = pass.limit <= pass.depth || pending_.present.load() != 0;
  pass.qparams.radius = pass.mixer ? pl_frame_mix_radius(&pass.params) : 0.0f;
  pass.qparams.vsync_duration = static_cast<float>(pass.display_duration);
  pass.qparams.interpolation_threshold = pass.mixer ? 0.01f : 0.0f;
  pass.qparams.timeout = 0;
}

// One update of the queue into the pass's mix, shown to the tests' look at the mix, with the depth the statistics
// read.
pl_queue_status QmlMainWindow::updateQueueMix(PassState& pass) {
  const pl_queue_status status = pl_queue_update(queue_.placebo, &pass.mix, &pass.qparams);
  if (ports_.faults.queue_mix) ports_.faults.queue_mix(pass.mix);
  queue_.cached_depth.store(queue_.frame_count.load());
  return status;
}

// Direct frame mapping: the newest picture mapped in place of the last (a failed map turns zero copy off) as the
// pass's one-picture mix.
void QmlMainWindow::mapDirectPicture(PassState& pass) {
  AVFrame* fresh = takeDirectFrame();
  if (direct_.unmap_requested.exchange(0) != 0) {
    placebo_compat_unmap_avframe(placeboGpu(), &direct_.mapped);
    direct_.mapped = pl_frame{};
  }
  if (fresh) {
    placebo_compat_unmap_avframe(placeboGpu(), &direct_.mapped);
    direct_.mapped = pl_frame{};
    if (!placebo_compat_map_avframe(placeboGpu(), &direct_.mapped, direct_.textures, fresh)) {
      qCWarning(rovendGui) << "Failed to map direct video frame";
      placebo_compat_unmap_avframe(placeboGpu(), &direct_.mapped);
      direct_.mapped = pl_frame{};
      if (zeroCopyAllowed()) disableZeroCopy();
    }
    av_frame_free(&fresh);
  }
  if (direct_.mapped.num_planes > 0) {
    pass.direct_frames[0] = &direct_.mapped;
    pass.mix.num_frames = 1;
    pass.mix.frames = pass.direct_frames;
    pass.mix.signatures = pass.direct_signatures;
    pass.mix.timestamps = pass.direct_timestamps;
  }
  pass.depth = 0;
}

// The queue's mix at its time (the kept picture replayed into an empty queue), the queue held from here. False when
// the queue failed (the pass ends).
bool QmlMainWindow::takeQueueMix(PassState& pass) {
  const std::int64_t update_start = now();
  {
    TimedMutexLocker lock(&queue_.mutex, "render_queue_update", 500);
    const int before = queue_.frame_count.load();
    pass.qparams.pts = queue_.clock_anchored
                           ? static_cast<float>(static_cast<double>(now() - queue_.clock_anchor_us) / 1e6 +
                                                pass.display_duration - 0.0005)
                           : 0.0f;
    pl_queue_status status = updateQueueMix(pass);
    if (pass.mix.num_frames == 0 && !pass.backlogged && before < pass.limit && loading_transition_complete_ != 0) {
      double origin_used = -1.0;
      if (enqueueKeptFrame(queue_.pts_origin, false, origin_used)) {
        queue_.pts_origin = origin_used;
        queue_.pts_origin_us.store(origin_used < 0 ? -1 : std::llround(origin_used * 1e6));
        if (!queue_.clock_anchored) {
          queue_.clock_anchor_us = now();
          queue_.clock_anchored = true;
        }
        status = updateQueueMix(pass);
        pass.kept_enqueued = true;
      }
    }
    queue_.in_use_by_render.store(1);
    pass.queue_held = true;
    pass.reset_count_seen = queue_.reset_count.load();
    if (status == PL_QUEUE_ERR) {
      queue_.in_use_by_render.store(0);
      pass.queue_held = false;
      endRenderCycle();
      return false;
    }
  }
  const std::int64_t update_took = now() - update_start;
  logRenderQueueUpdateStats(now(), update_took);
  recordPhaseStall("queue_update", update_took, queueDepthHint(), pass.limit);
  if (pass.backlogged && !refreshBackloggedMix(pass)) return false;
  pass.depth = queueDepthHint();
  updateQueueDepthAverage(pass.depth);
  refreshPendingFrameAge();
  return true;
}

// A backlogged pass: the pending picture applied or its release asked for, and the mix taken again when that reset
// the queue under it. False when the queue failed.
bool QmlMainWindow::refreshBackloggedMix(PassState& pass) {
  if (applyPendingFrameIfQueueHasCapacity()) {
    pending_.release_requested.store(0);
  } else if (pending_.present.load() != 0 && pending_.release_requested.exchange(1) == 0) {
    pending_.release_requested_at_us.store(now());
    requestRender(false, PendingFrame);
  }
  // A picture applied here may have restarted the timeline: the queue was reset under the mix taken above, so it is
  // taken again at the current time.
  TimedMutexLocker lock(&queue_.mutex, "render_queue_refresh", 500);
  if (queue_.reset_count.load() == pass.reset_count_seen) return true;
  const std::int64_t t = now();
  pass.qparams.pts =
      queue_.clock_anchored && queue_.clock_anchor_us < t
          ? static_cast<float>(static_cast<double>(t - queue_.clock_anchor_us) / 1e6 + pass.display_duration - 0.0005)
          : 0.0f;
  pass.mix = pl_frame_mix{};
  const pl_queue_status status = updateQueueMix(pass);
  pass_.queue_refreshes_after_reset.fetch_add(1);
  if (status == PL_QUEUE_ERR) {
    queue_.in_use_by_render.store(0);
    pass.queue_held = false;
    endRenderCycle();
    return false;
  }
  return true;
}

// The OpenGL QML pass, then the swapchain frame started. False when it did not start.
bool QmlMainWindow::startSwapchainFrame(PassState& pass) {
  if (render_backend_ == RenderBackend::OpenGL) quickPass();
  pass.depth = queueDepthHint();
  if (pass.limit <= pass.depth && pass.backlogged) {
    // Released early so that the next request can be queued while this pass waits for the swapchain.
    recordPhaseStall("start_frame_deferred", now() - pass.entry, pass.depth, pass.limit);
    endRenderCycle();
  }
  pass.frame_period = static_cast<std::int64_t>(std::max(pass.display_duration * 1000000.0, 1.0) + 0.5);
  const std::int64_t before_start = now();
  const std::int64_t last_present = pass_.last_present_us.load();
  if (last_present > 0 && last_present <= before_start) {
    const std::int64_t gap = before_start - last_present;
    logSwapToStartGapStats(before_start, gap);
    if (!pass.backlogged && pass.depth < pass.limit && gap <= 2 * pass.frame_period)
      fold_estimate(present_.throttle.swap_to_start_us, gap);
  }
  // A started frame holds libplacebo's swapchain lock until its submit; targets_.mutex is only ever taken inside it.
  if (render_backend_ == RenderBackend::OpenGL) makeOpenGLContextCurrent();
  const bool started = (!ports_.faults.start_frame || ports_.faults.start_frame()) &&
                       pl_swapchain_start_frame(targets_.swapchain, &pass.frame);
  pass.started_at = now();
  if (!started) {
    startFrameFailed(pass.started_at);
    return false;
  }
  pass_.start_frame_failure_count.store(0);
  pass_.start_frame_failure_since_us = 0;
  const std::int64_t block = pass.started_at - before_start;
  logLatencyStats("start_frame_block", block);
  recordPhaseStall("start_frame", block, pass.depth, pass.limit);
  recordPresentOutlier("start_frame_block", block, pass.frame_period, pass.depth, pass.limit);
  if (!pass.backlogged && block <= 2 * pass.frame_period) fold_estimate(present_.throttle.start_frame_us, block);
  logLatencyStats("render_to_start_frame", pass.started_at - pass.entry);
  SubmitRecord& submit = pass.submit;
  submit.timer_owned_playback = pass.attached && pass.mixer;
  submit.frame_period_us = pass.frame_period;
  submit.start_frame_done_us = pass.started_at;
  submit.depth_limit = pass.limit;
  submit.backlogged = pass.backlogged;
  submit.overflow_waiting = pass.overflow_waiting;
  submit.present_interval_s = pass.present_interval;
  return true;
}

// A swapchain frame that did not start: counted, and after 60 failures over 3 s of a visible
// window the OpenGL fallback, else the swapchain recreated by the next pass.
void QmlMainWindow::startFrameFailed(std::int64_t at) {
  const bool renderable = ports_.faults.surface_renderable
                              ? ports_.faults.surface_renderable()
                              : isExposed() && geometry().width() > 0 && geometry().height() > 0;
  std::int64_t duration = 0;
  int count = 0;
  if (renderable) {
    count = pass_.start_frame_failure_count.fetch_add(1) + 1;
    if (pass_.start_frame_failure_since_us <= 0) pass_.start_frame_failure_since_us = at;
    else duration = at - pass_.start_frame_failure_since_us;
  } else {
    pass_.start_frame_failure_count.store(0);
    pass_.start_frame_failure_since_us = 0;
  }
  qCWarning(rovendGui).nospace() << "Failed to start Placebo frame consecutive_failures=" << count
                                 << " failure_duration_us=" << duration << " surface_renderable=" << renderable;
  if (count > 59 && duration > 2999999 && renderable) {
    handleVulkanRendererFallback(
        tr("Vulkan renderer stalled"),
        tr("The Vulkan swapchain could not recover. Rovend-ng will relaunch with OpenGL for this run only."),
        tr("Vulkan swapchain failed repeatedly while the window was visible. OpenGL is being used for this "
           "launch only."));
  } else {
    targets_.recreate_requested.store(1);
    postToWindow([this] { scheduleUpdate(true, VSync); });
  }
  endRenderCycle();
}

// The reference picture's colour space with the display target, hinted to the swapchain; the target frame.
void QmlMainWindow::chooseColourAndTarget(PassState& pass) {
  const pl_frame_mix& mix = pass.mix;
  for (int i = 0; i < mix.num_frames; ++i) {
    if (mix.timestamps[i] > 0) break;
    pass.reference = mix.frames[i];
  }
  if (!pass.reference && mix.num_frames > 0) pass.reference = mix.frames[0];
  pl_color_space csp = pass.reference ? pass.reference->color : pl_color_space{};
  if (!pass.reference || (csp.primaries == PL_COLOR_PRIM_UNKNOWN && csp.transfer == PL_COLOR_TRC_UNKNOWN))
    pl_color_space_infer(&csp);
  apply_display_target(csp, pass.display, pass.frame.color_space.hdr.min_luma, pass.frame.color_space.hdr.max_luma,
                       false);
  pl_swapchain_colorspace_hint(targets_.swapchain, &csp);
  pass.setup_mark = now();
  recordPhaseStall("render_setup_config", pass.setup_mark - pass.started_at, pass.depth, pass.limit);
  pl_frame_from_swapchain(&pass.target, &pass.frame);
  if (ports_.faults.target_frame) ports_.faults.target_frame(pass.target);
}

// The Vulkan QML pass and the QML target as the target's overlay (not when it draws nothing).
void QmlMainWindow::blendInterface(PassState& pass) {
  if (render_backend_ == RenderBackend::Vulkan) quickPass();
  // A QML target that holds nothing (no visible item draws) is not blended: the blend costs a full-size pass.
  if (targets_.quick_texture && targets_.quick_w > 0 && targets_.quick_h > 0 && quick_.target_content) {
    const float w = static_cast<float>(targets_.quick_w), h = static_cast<float>(targets_.quick_h);
    pass.part.src = render_backend_ == RenderBackend::OpenGL ? pl_rect2df{0, h, w, 0} : pl_rect2df{0, 0, w, h};
    pass.part.dst = pl_rect2df{0, 0, w, h};
    pl_overlay& overlay = pass.overlay;
    overlay.tex = targets_.quick_texture;
    overlay.mode = PL_OVERLAY_NORMAL;
    overlay.repr = pl_color_repr_rgb;
    overlay.repr.alpha = PL_ALPHA_PREMULTIPLIED;
    overlay.color = pl_color_space_srgb;
    overlay.parts = &pass.part;
    overlay.num_parts = 1;
    pass.target.overlays = &overlay;
    pass.target.num_overlays = 1;
    pass_.with_overlay.fetch_add(1);
  }
  apply_display_target(pass.target.color, pass.display, pass.frame.color_space.hdr.min_luma,
                       pass.frame.color_space.hdr.max_luma, true);
  const std::int64_t t = now();
  recordPhaseStall("render_setup", t - pass.setup_mark, pass.depth, pass.limit);
  pass.setup_mark = t;
}

// The drawing call's own time and the pass's work up to its end.
void QmlMainWindow::recordRenderTimes(std::int64_t call_start, std::int64_t entry) {
  const std::int64_t t = now();
  logLatencyStats("render_image", t - call_start);
  logLatencyStats("render_work", t - entry);
}

// The video's place by mode and zoom, and the spatial upscaler for its scale.
void QmlMainWindow::placeVideoAndUpscaler(PassState& pass) {
  const pl_rect2df source = pass.reference->crop;
  pl_rect2df source_rect = source;
  if (source_rect.x1 == source_rect.x0 || source_rect.y1 == source_rect.y0) {
    const pl_tex t = pass.reference->planes[0].texture;
    source_rect = pl_rect2df{0, 0, t ? static_cast<float>(t->params.w) : 0, t ? static_cast<float>(t->params.h) : 0};
  }
  pl_frame& target = pass.target;
  target.crop = place_video(
      static_cast<VideoMode>(pass.snapshot->video_mode), pass.snapshot->zoom_factor, source_rect,
      pl_rect2df{0, 0, static_cast<float>(pass.frame.fbo->params.w), static_cast<float>(pass.frame.fbo->params.h)});
  const float sw = std::fabs(source_rect.x1 - source_rect.x0), sh = std::fabs(source_rect.y1 - source_rect.y0);
  if (sw > 0 && sh > 0) {
    const float scale =
        std::min(std::fabs(target.crop.x1 - target.crop.x0) / sw, std::fabs(target.crop.y1 - target.crop.y0) / sh);
    const char* message = nullptr;
    const int hook =
        choose_spatial_hook(preset_of(*pass.snapshot), static_cast<int>(pass.snapshot->upscaler), scale, &message);
    if (hook >= 0 && gpu_.user_shaders[hook]) {
      pass.params.hooks = &gpu_.user_shaders[hook];
      pass.params.num_hooks = 1;
    }
    if (message) qCDebug(rovendGui) << message;
  }
}

// The pass's mix drawn into the target (an invalid picture in it resets the queue instead).
void QmlMainWindow::drawVideo(PassState& pass) {
  const pl_frame_mix& mix = pass.mix;
  bool valid = true;
  for (int i = 0; i < mix.num_frames; ++i) valid = valid && mix.frames[i] && mix.frames[i]->num_planes > 0;
  if (!valid) {
    qCWarning(rovendGui) << "Frame mix contains an invalid frame, skipping render";
    if (placebo_reset_queued_.load() == 0) queuePlaceboReset(false);
    return;
  }
  placeVideoAndUpscaler(pass);
  recordPhaseStall("render_setup_ready", now() - pass.setup_mark, queueDepthHint(), pass.limit);
  if (!stream_.has_video.load() && loading_transition_complete_ == 0 && quick_.video_frame_ready.load() == 0)
    quick_.video_frame_ready.store(1);
  // A reset during this pass (a picture applied above restarted the timeline) renumbered the queue after the flush at
  // entry: the cache is flushed again before the mix is drawn.
  if (!pass.direct && resets_.renderer_cache_flush_requested.exchange(0) != 0) pl_renderer_flush_cache(gpu_.renderer);
  const std::int64_t prepared = now();
  logLatencyStats("render_prep", prepared - pass.entry);
  logRenderSetupStats(prepared, prepared - pass.started_at);
  const bool ok = pass.direct ? pl_render_image(gpu_.renderer, &direct_.mapped, &pass.target, &pass.params)
                              : pl_render_image_mix(gpu_.renderer, &mix, &pass.target, &pass.params);
  if (ok) {
    recordRenderTimes(prepared, pass.entry);
    pass.rendered = true;
    pass_.rendered_video.fetch_add(1);
  } else {
    qCWarning(rovendGui) << "Failed to render Placebo frame!";
  }
}

// No picture: the interface alone over the clear colour.
void QmlMainWindow::drawInterfaceAlone(PassState& pass) {
  const std::uint32_t rgb = clear_colour_.load();
  pass.params.background_color[0] = ((rgb >> 16) & 0xff) / 255.0f;
  pass.params.background_color[1] = ((rgb >> 8) & 0xff) / 255.0f;
  pass.params.background_color[2] = (rgb & 0xff) / 255.0f;
  const std::int64_t call_start = now();
  if (pl_render_image(gpu_.renderer, nullptr, &pass.target, &pass.params)) {
    recordRenderTimes(call_start, pass.entry);
    pass.rendered = true;
  } else {
    qCWarning(rovendGui) << "Failed to render held/overlay-only frame";
  }
}

// Submit and swap, the loading transition, the cycle's end with its follow-up request, the queue released.
void QmlMainWindow::finishPass(PassState& pass) {
  submitFrame(pass.rendered, pass.submit);
  if (render_backend_ == RenderBackend::OpenGL) doneOpenGLContextCurrent();
  if (pass.rendered && pass.mix.num_frames > 0 && quick_.transition_complete_pending.exchange(0) != 0) {
    loading_transition_complete_ = 1;
    postToWindow([this] { emit loadingTransitionCompleteChanged(); });
  }
  const bool requests = endRenderCycle();
  if (!requests && (pass.rendered || pass.kept_enqueued)) scheduleRenderIfBacklog(FinalizePending);
  if (pass.recreated) postRecreateRefresh();
  releaseRenderQueue(pass);
}

// Queue resets with their throttle, the reset seed, the snapshot of the last picture with its replay, and the black
// start-up picture that prepares a stream. Seed and snapshot slots hold clones of their own; resetSeedMutex,
// snapshotMutex and pendingMutex are never held together.
extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
#include <libavutil/hwcontext.h>
#include <libavutil/pixdesc.h>
}

#include <QThread>
#include <QTimer>

#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "qmlmainwindow/diagnostics.h"
#include "qmlmainwindow/gpu.h"
#include "qmlmainwindow/qmlmainwindow.h"
#include "qmlmainwindow/queueframes.h"

namespace {
constexpr double kPtsTolerance = 1e-6;

// The warm-up marker: a 1-byte buffer made once for the process; only its identity matters.
AVBufferRef* warmup_marker() {
  static AVBufferRef* marker = av_buffer_alloc(1);
  return marker;
}

template <typename T>
void fill(std::uint8_t* row, int count, T value) {
  auto* p = reinterpret_cast<T*>(row);
  for (int i = 0; i < count; ++i) p[i] = value;
}
}  // namespace

bool is_warmup_frame(const AVFrame* frame) {
  return frame && frame->opaque_ref && warmup_marker() && frame->opaque_ref->data == warmup_marker()->data;
}

AVFrame* make_warmup_frame(unsigned int width, unsigned int height, int pixel_format, bool hdr) {
  AVFrame* f = av_frame_alloc();
  if (!f) return nullptr;
  if (AVBufferRef* marker = warmup_marker()) f->opaque_ref = av_buffer_ref(marker);
  f->format = pixel_format;
  f->width = static_cast<int>(width);
  f->height = static_cast<int>(height);
  f->sample_aspect_ratio = AVRational{1, 1};
  f->color_range = AVCOL_RANGE_MPEG;
  f->color_primaries = hdr ? AVCOL_PRI_BT2020 : AVCOL_PRI_BT709;
  f->color_trc = hdr ? AVCOL_TRC_SMPTE2084 : AVCOL_TRC_BT709;
  f->colorspace = hdr ? AVCOL_SPC_BT2020_NCL : AVCOL_SPC_BT709;
  if (av_frame_get_buffer(f, 32) < 0 || av_frame_make_writable(f) < 0) {
    av_frame_free(&f);
    return nullptr;
  }
  const int chroma_h = (f->height + 1) / 2;
  const int chroma_w = (f->width + 1) / 2;
  switch (pixel_format) {
    case AV_PIX_FMT_NV12:
      for (int y = 0; y < f->height; ++y) std::memset(f->data[0] + y * f->linesize[0], 16, f->width);
      for (int y = 0; y < chroma_h; ++y) std::memset(f->data[1] + y * f->linesize[1], 128, chroma_w * 2);
      break;
    case AV_PIX_FMT_P010LE:
      for (int y = 0; y < f->height; ++y) fill<std::uint16_t>(f->data[0] + y * f->linesize[0], f->width, 4096);
      for (int y = 0; y < chroma_h; ++y) fill<std::uint16_t>(f->data[1] + y * f->linesize[1], chroma_w * 2, 32768);
      break;
    case AV_PIX_FMT_YUV420P10LE:
      for (int y = 0; y < f->height; ++y) fill<std::uint16_t>(f->data[0] + y * f->linesize[0], f->width, 64);
      for (int plane = 1; plane <= 2; ++plane)
        for (int y = 0; y < chroma_h; ++y)
          fill<std::uint16_t>(f->data[plane] + y * f->linesize[plane], chroma_w, 512);
      break;
    default:  // yuv420p
      for (int y = 0; y < f->height; ++y) std::memset(f->data[0] + y * f->linesize[0], 16, f->width);
      for (int plane = 1; plane <= 2; ++plane)
        for (int y = 0; y < chroma_h; ++y) std::memset(f->data[plane] + y * f->linesize[plane], 128, chroma_w);
      break;
  }
  return f;
}

void QmlMainWindow::presentStartupWarmupFrame(unsigned int width, unsigned int height, bool hdr) {
  if (has_video_.load() || width == 0 || height == 0) return;
  const int format = render_backend_ == RenderBackend::OpenGL ? (hdr ? AV_PIX_FMT_P010LE : AV_PIX_FMT_NV12)
                                                              : (hdr ? AV_PIX_FMT_YUV420P10LE : AV_PIX_FMT_YUV420P);
  AVFrame* frame = make_warmup_frame(width, height, format, hdr);
  if (!frame) return;
  warmup_frame_presented_ = true;
  warmup_in_progress_ = true;
  const double interval = frame_interval_ms_.load();
  rovend_ffmpeg_frame_t p{frame, 0.0, interval > 0 ? interval / 1000.0 : 1.0 / 60.0, false};
  presentFrame(p, 0, 0);
  warmup_in_progress_ = false;
}

void QmlMainWindow::queuePlaceboReset(bool preserve) {
  qCInfo(rovendGui).noquote() << QStringLiteral("Queue reset scheduled preserve_timeline=") +
                                     (preserve ? "true" : "false");
  if (preserve) preserve_timeline_requested_.store(1);
  if (reset_seed_id_.load() == 0) reset_seed_id_.store(reset_generation_.load() + 1);
  reset_seed_wanted_.store(1);
  placebo_reset_queued_.store(1);
  postToWindow([this] { scheduleUpdate(false, PlaceboReset); });
}

// A reset that comes from another thread than the render thread (the back-end's failed session start on the GUI
// thread) runs on the render thread, so it never empties the queue under a pass that mixes its frames; without a
// separate render thread it waits until no pass holds the queue.
void QmlMainWindow::resetPlaceboQueue() {
  if (render_thread_separate_ && render_control_ && !renderThreadIsCurrent()) {
    QMetaObject::invokeMethod(render_control_, [this] { executeReset(); }, Qt::BlockingQueuedConnection);
    return;
  }
  executeReset();
}

void QmlMainWindow::executeReset() {
  if (direct_frame_mapping_) {
    preserve_timeline_requested_.store(0);
    return;
  }
  const std::int64_t now_ms = now() / 1000;
  const bool preserve = preserve_timeline_requested_.load() != 0;
  const std::int64_t last = last_queue_reset_ms_.load();
  if (!preserve && last != 0 && now_ms - last < 100) {
    const unsigned long long generation = reset_generation_.fetch_add(1) + 1;
    const int wait = static_cast<int>(100 - (now_ms - last));
    qCInfo(rovendGui).noquote() << QStringLiteral("Queue reset throttled wait_ms=%1 preserve_timeline=false").arg(wait);
    placebo_reset_queued_.store(0);
    postToWindow([this, wait, generation] {
      QTimer::singleShot(wait, Qt::PreciseTimer, this, [this, generation] {
        if (reset_generation_.load() == generation) queuePlaceboReset(false);
      });
    });
    return;
  }
  last_queue_reset_ms_.store(now_ms);
  reset_generation_.fetch_add(1);
  preserve_timeline_requested_.store(0);
  {
    std::unique_lock lock(queue_mutex_);
    // Only a pass on another thread can hold the queue here (the GUI thread's reset without a render thread).
    while (queue_in_use_by_render_.load() != 0 && !renderThreadIsCurrent()) {
      lock.unlock();
      std::this_thread::sleep_for(std::chrono::microseconds(500));
      lock.lock();
    }
    qCInfo(rovendGui).noquote() << QStringLiteral("Queue reset executing preserve_timeline=%1 queue_pts_origin=%2 "
                                                  "playback_started=%3")
                                       .arg(preserve ? "true" : "false")
                                       .arg(render_diag::num(queue_pts_origin_))
                                       .arg(queue_clock_anchored_ ? "true" : "false");
    if (queue_) pl_queue_reset(queue_);
    ++queue_reset_count_;
    rollback_pending_ = false;
    renderer_cache_flush_requested_.store(1);
    newest_queued_pts_ = -1.0;
    resetQueueDepthTracking();
    if (preserve && queue_pts_origin_ >= 0 && queue_clock_anchored_) {
      preserve_timeline_on_rollback_ = true;
    } else {
      preserve_timeline_on_rollback_ = false;
      queue_pts_origin_ = -1.0;
      queue_pts_origin_us_.store(-1);
      queue_clock_anchored_ = false;
      queue_clock_anchor_us_ = 0;
    }
  }
  const bool had_pending = pending_frame_present_.load() != 0;
  const unsigned long long id = reset_seed_id_.exchange(0);
  reset_seed_wanted_.store(0);
  if (applyResetSeedFrame(id)) return;
  if (had_pending)
    applyPendingFrame();
  else
    applyKeptFrameSnapshot();
}

void QmlMainWindow::clearResetSeed() {
  std::lock_guard lock(reset_seed_mutex_);
  av_frame_free(&reset_seed_frame_);
  reset_seed_pts_ = 0;
  reset_seed_duration_ = 0;
  reset_seed_frame_id_ = 0;
}

bool QmlMainWindow::hasResetSeed(unsigned long long* id, double* pts) {
  std::lock_guard lock(reset_seed_mutex_);
  if (id) *id = reset_seed_frame_id_;
  if (pts) *pts = reset_seed_pts_;
  return reset_seed_frame_ != nullptr;
}

bool QmlMainWindow::hasSnapshot(double* pts) {
  std::lock_guard lock(snapshot_mutex_);
  if (pts) *pts = snapshot_pts_;
  return snapshot_frame_ != nullptr;
}

bool QmlMainWindow::storeResetSeedFrame(const AVFrame* frame, double pts, float duration, unsigned long long id) {
  if (!frame || id == 0) return false;
  AVFrame* clone = av_frame_clone(frame);
  if (!clone) return false;
  std::lock_guard lock(reset_seed_mutex_);
  if (reset_seed_frame_ && reset_seed_frame_id_ == id && pts <= reset_seed_pts_ + kPtsTolerance) {
    av_frame_free(&clone);
    return false;
  }
  av_frame_free(&reset_seed_frame_);
  reset_seed_frame_ = clone;
  reset_seed_pts_ = pts;
  reset_seed_duration_ = duration;
  reset_seed_frame_id_ = id;
  return true;
}

bool QmlMainWindow::storeResetSeedFromPendingFrame(unsigned long long id) {
  if (id == 0) return false;
  AVFrame* clone = nullptr;
  double pts = 0;
  float duration = 0;
  {
    std::lock_guard lock(pending_mutex_);
    if (!cloneNewestPendingFrameLocked(clone, pts, duration, nullptr)) return false;
  }
  const bool stored = storeResetSeedFrame(clone, pts, duration, id);
  av_frame_free(&clone);
  return stored;
}

bool QmlMainWindow::applyResetSeedFrame(unsigned long long id) {
  AVFrame* seed = nullptr;
  double pts = 0;
  float duration = 0;
  {
    std::lock_guard lock(reset_seed_mutex_);
    if (!reset_seed_frame_) return false;
    if (reset_seed_frame_id_ != id) {
      av_frame_free(&reset_seed_frame_);
      reset_seed_frame_id_ = 0;
      return false;
    }
    seed = std::exchange(reset_seed_frame_, nullptr);
    pts = reset_seed_pts_;
    duration = reset_seed_duration_;
    reset_seed_frame_id_ = 0;
  }
  if (pts >= 0) {
    std::lock_guard lock(pending_mutex_);
    prunePendingFramesBeforeLocked(pts);
  }
  return queueStoredFrame(seed, pts, duration, discard_frame, false);
}

void QmlMainWindow::snapshotLastFrame(AVFrame* frame, double pts, float duration, bool handed_over) {
  if (!frame) return;
  const bool hardware = frame->hw_frames_ctx != nullptr;
  if (!hardware) {
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame->format));
    if (!frame->data[0] || !desc || desc->nb_components == 0) {
      if (handed_over) av_frame_free(&frame);
      return;
    }
  }
  AVFrame* primary = handed_over ? frame : av_frame_clone(frame);
  if (!primary) return;
  primary->opaque = this;
  AVFrame* fallback = nullptr;
  const bool needs_fallback = hardware && primary->format != AV_PIX_FMT_VULKAN;
  if (needs_fallback) {
    fallback = av_frame_alloc();
    if (fallback) {
      if (av_hwframe_transfer_data(fallback, primary, 0) >= 0) {
        const int format = fallback->format;
        const int w = fallback->width, h = fallback->height;
        av_frame_copy_props(fallback, primary);
        fallback->format = format >= 0 ? format : primary->format;
        fallback->width = w;
        fallback->height = h;
        av_buffer_unref(&fallback->hw_frames_ctx);
      } else {
        av_frame_free(&fallback);
        fallback = av_frame_clone(primary);
      }
    }
    if (fallback) fallback->opaque = this;
  }
  {
    std::lock_guard lock(snapshot_mutex_);
    av_frame_free(&snapshot_frame_);
    av_frame_free(&snapshot_fallback_frame_);
    snapshot_frame_ = primary;
    snapshot_fallback_frame_ = fallback;
    snapshot_pts_ = pts;
    snapshot_duration_ = duration;
  }
  if (needs_fallback && !fallback) qCWarning(rovendGui) << "snapshotLastFrame: failed to create fallback frame";
}

void QmlMainWindow::snapshotPendingFrame() {
  AVFrame* clone = nullptr;
  double pts = 0;
  float duration = 0;
  {
    std::lock_guard lock(pending_mutex_);
    if (!cloneNewestPendingFrameLocked(clone, pts, duration, nullptr)) return;
  }
  snapshotLastFrame(clone, pts, duration, true);
}

void QmlMainWindow::clearSnapshotFrame() {
  std::lock_guard lock(snapshot_mutex_);
  av_frame_free(&snapshot_frame_);
  av_frame_free(&snapshot_fallback_frame_);
}

bool QmlMainWindow::applyKeptFrameSnapshot() {
  AVFrame* clone = nullptr;
  double pts = 0;
  float duration = 0;
  {
    std::lock_guard lock(snapshot_mutex_);
    AVFrame* source = snapshot_fallback_frame_ ? snapshot_fallback_frame_ : snapshot_frame_;
    if (!source) return false;
    clone = av_frame_clone(source);
    pts = snapshot_pts_;
    duration = snapshot_duration_;
  }
  if (!clone) return false;
  return queueStoredFrame(clone, pts, duration, discard_snapshot_frame, false);
}

bool QmlMainWindow::enqueueKeptFrame(double origin, bool, double& origin_used) {
  AVFrame* clone = nullptr;
  double pts = 0;
  {
    std::lock_guard lock(snapshot_mutex_);
    AVFrame* source = snapshot_fallback_frame_ ? snapshot_fallback_frame_ : snapshot_frame_;
    if (!source) return false;
    clone = av_frame_clone(source);
    pts = snapshot_pts_;
  }
  if (!clone) return false;
  clone->opaque = this;
  origin_used = origin >= 0 ? origin : pts;
  std::int64_t took = 0;
  const int after = pushToQueueLocked(clone, static_cast<float>(pts - origin_used), discard_snapshot_frame, took);
  logLatencyStats("pl_queue_push", took);
  render_diag::verboseLine("[latency] pl_queue_push_snapshot_us=" + QString::number(took) +
                           " queue_depth=" + QString::number(after));
  newest_queued_pts_ = std::max(newest_queued_pts_, pts);
  return true;
}

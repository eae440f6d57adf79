// Queue resets with their throttle, the reset seed, the snapshot of the last picture with its replay, and the black
// start-up picture that prepares a stream. The seed and snapshot slots (queueresets.h) hold clones of their own;
// their mutexes and the pending queue's are never held together.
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
#include "qmlmainwindow/threadcalls.h"
#include "qmlmainwindow/queueframes.h"

namespace {
// The warm-up marker: a 1-byte buffer made once for the process; only its identity matters.
AVBufferRef* warmup_marker() {
  // Never unreferenced, so its address stays taken for the life of the process and no other buffer
  // can be mistaken for it.
  static AVBufferRef* marker = av_buffer_alloc(1);
  return marker;
}

// Writes count values of type T, not bytes. Callers therefore step rows through linesize, which is
// in bytes, before the pointer is cast.
template <typename T>
void fill(std::uint8_t* row, int count, T value) {
  auto* p = reinterpret_cast<T*>(row);
  for (int i = 0; i < count; ++i) p[i] = value;
}
}  // namespace

bool is_warmup_frame(const AVFrame* frame) {
  // The data pointers are compared, not the references: av_buffer_ref gives each frame an
  // AVBufferRef of its own, and a clone of the frame gets another, but all of them point at the
  // marker's one byte.
  return frame && frame->opaque_ref && warmup_marker() && frame->opaque_ref->data == warmup_marker()->data;
}

// Builds a black, limited-range picture tagged as BT.709, or as BT.2020 with PQ for HDR. The
// caller owns the result; null means an allocation failed.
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
  // av_frame_get_buffer reads the format and size, so these must be set before it. Rows are
  // aligned to 32 bytes, so linesize can exceed the picture's width and each plane is filled row
  // by row.
  if (av_frame_get_buffer(f, 32) < 0 || av_frame_make_writable(f) < 0) {
    av_frame_free(&f);
    return nullptr;
  }
  // 4:2:0 chroma is rounded up so that an odd last row or column is covered too: a height of 1081
  // gives 541 chroma rows.
  const int chroma_h = (f->height + 1) / 2;
  const int chroma_w = (f->width + 1) / 2;
  switch (pixel_format) {
    // Limited-range black is luma 16 with neutral chroma 128. U and V alternate in one plane,
    // hence chroma_w * 2 bytes a row.
    case AV_PIX_FMT_NV12:
      for (int y = 0; y < f->height; ++y) std::memset(f->data[0] + y * f->linesize[0], 16, f->width);
      for (int y = 0; y < chroma_h; ++y) std::memset(f->data[1] + y * f->linesize[1], 128, chroma_w * 2);
      break;
    // P010 keeps its 10 bits at the top of each 16-bit word: black 64 << 6 is 4096 and neutral
    // chroma 512 << 6 is 32768.
    case AV_PIX_FMT_P010LE:
      for (int y = 0; y < f->height; ++y) fill<std::uint16_t>(f->data[0] + y * f->linesize[0], f->width, 4096);
      for (int y = 0; y < chroma_h; ++y) fill<std::uint16_t>(f->data[1] + y * f->linesize[1], chroma_w * 2, 32768);
      break;
    // Here the 10 bits sit at the bottom of the word, so 64 and 512 are written unshifted, into
    // two separate chroma planes.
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

// Does nothing once video is shown or while a dimension is zero. OpenGL gets the formats with
// interleaved chroma, the other back-end the ones with three planes.
void QmlMainWindow::presentStartupWarmupFrame(unsigned int width, unsigned int height, bool hdr) {
  if (stream_.has_video.load() || width == 0 || height == 0) return;
  const int format = render_backend_ == RenderBackend::OpenGL ? (hdr ? AV_PIX_FMT_P010LE : AV_PIX_FMT_NV12)
                                                              : (hdr ? AV_PIX_FMT_YUV420P10LE : AV_PIX_FMT_YUV420P);
  AVFrame* frame = make_warmup_frame(width, height, format, hdr);
  if (!frame) return;
  warmup_frame_presented_ = true;
  // Set only for the span of presentFrame, whereas warmup_frame_presented_ stays set afterwards.
  warmup_in_progress_ = true;
  const double interval = stream_.frame_interval_ms.load();
  // The stream's interval is in milliseconds and the frame's duration in seconds: 16.67 becomes
  // 0.01667. An unset interval counts as 60 frames a second.
  rovend_ffmpeg_frame_t p{frame, 0.0, interval > 0 ? interval / 1000.0 : 1.0 / 60.0, false};
  presentFrame(p, 0, 0);
  warmup_in_progress_ = false;
}

// Only records the request and asks for a pass; executeReset does the work. The values are stored
// before the post, so the pass it leads to finds them.
void QmlMainWindow::queuePlaceboReset(bool preserve) {
  qCInfo(rovendGui).noquote() << QStringLiteral("Queue reset scheduled preserve_timeline=") +
                                     (preserve ? "true" : "false");
  // Set but never cleared here: a plain request that follows a preserving one, before the reset
  // runs, does not cancel the preserving.
  if (preserve) resets_.preserve_timeline_requested.store(1);
  // 0 means that no seed is awaited. With the generation at 4 the id becomes 5, and further
  // requests keep it until executeReset takes it.
  if (resets_.seed_id.load() == 0) resets_.seed_id.store(resets_.generation.load() + 1);
  resets_.seed_wanted.store(1);
  placebo_reset_queued_.store(1);
  postToWindow([this] { scheduleUpdate(false, PlaceboReset); });
}

// A reset that comes from another thread than the render thread (the back-end's failed session start on the GUI
// thread) runs on the render thread, so it never empties the queue under a pass that mixes its frames; without a
// separate render thread it waits until no pass holds the queue.
void QmlMainWindow::resetPlaceboQueue() {
  if (render_thread_separate_ && render_control_ && !renderThreadIsCurrent()) {
    run_call(render_control_, [this] { executeReset(); });
    return;
  }
  executeReset();
}

// Empties the libplacebo queue, restarts or keeps the timeline, then refills the queue with one
// stored picture so that there is something to show.
void QmlMainWindow::executeReset() {
  // In direct mode the queue is left alone; the preserve request is dropped so that it cannot
  // affect a later reset.
  if (direct_.enabled) {
    resets_.preserve_timeline_requested.store(0);
    return;
  }
  const std::int64_t now_ms = now() / 1000;
  const bool preserve = resets_.preserve_timeline_requested.load() != 0;
  const std::int64_t last = resets_.last_reset_ms.load();
  // Plain resets run at most once in 100 ms: 30 ms after the last one, the next waits 70 ms.
  // Preserving resets and the very first one (last is 0) are not held back.
  if (!preserve && last != 0 && now_ms - last < 100) {
    // Each throttled or executed reset raises the generation, so of several waiting timers only
    // the newest still matches, and a reset that ran meanwhile cancels them all.
    const unsigned long long generation = resets_.generation.fetch_add(1) + 1;
    const int wait = static_cast<int>(100 - (now_ms - last));
    qCInfo(rovendGui).noquote() << QStringLiteral("Queue reset throttled wait_ms=%1 preserve_timeline=false").arg(wait);
    placebo_reset_queued_.store(0);
    postToWindow([this, wait, generation] {
      QTimer::singleShot(wait, Qt::PreciseTimer, this, [this, generation] {
        if (resets_.generation.load() == generation) queuePlaceboReset(false);
      });
    });
    return;
  }
  // Recorded only for a reset that runs; throttled requests do not push the 100 ms further out.
  resets_.last_reset_ms.store(now_ms);
  resets_.generation.fetch_add(1);
  resets_.preserve_timeline_requested.store(0);
  {
    std::unique_lock lock(queue_.mutex);
    // Only a pass on another thread can hold the queue here (the GUI thread's reset without a render thread).
    while (queue_.in_use_by_render.load() != 0 && !renderThreadIsCurrent()) {
      // The mutex is released during the sleep so that the pass can take it to finish, and
      // in_use_by_render is read again under it. The render thread skips the loop, since it would
      // be waiting for itself.
      lock.unlock();
      std::this_thread::sleep_for(std::chrono::microseconds(500));
      lock.lock();
    }
    qCInfo(rovendGui).noquote() << QStringLiteral("Queue reset executing preserve_timeline=%1 queue_pts_origin=%2 "
                                                  "playback_started=%3")
                                       .arg(preserve ? "true" : "false")
                                       .arg(render_diag::num(queue_.pts_origin))
                                       .arg(queue_.clock_anchored ? "true" : "false");
    if (queue_.placebo) pl_queue_reset(queue_.placebo);
    ++queue_.reset_count;
    queue_.rollback_pending = false;
    resets_.renderer_cache_flush_requested.store(1);
    queue_.newest_pts = -1.0;
    resetQueueDepthTracking();
    // The timeline survives only if there is one: an origin (0 is valid, -1 means none) and an
    // anchored clock. Otherwise even a preserving reset starts afresh.
    if (preserve && queue_.pts_origin >= 0 && queue_.clock_anchored) {
      queue_.preserve_on_rollback = true;
    } else {
      queue_.preserve_on_rollback = false;
      queue_.pts_origin = -1.0;
      queue_.pts_origin_us.store(-1);
      queue_.clock_anchored = false;
      queue_.clock_anchor_us = 0;
    }
  }
  // Read before the seed is applied, because that may prune the pending frames.
  const bool had_pending = pending_.present.load() != 0;
  // Taken by exchange, so one id serves one reset. From here on the queue's mutex is released, as
  // the seed, pending and snapshot steps take locks of their own.
  const unsigned long long id = resets_.seed_id.exchange(0);
  resets_.seed_wanted.store(0);
  // The seed stored for this reset comes first, then a waiting frame, and the last shown picture
  // only when neither is there.
  if (applyResetSeedFrame(id)) return;
  if (had_pending)
    applyPendingFrame();
  else
    applyKeptFrameSnapshot();
}

// Returns false for id 0 or when no frame is pending. The clone is made under the pending mutex
// and stored after its release; it is freed here either way, since the slot keeps its own.
bool QmlMainWindow::storeResetSeedFromPendingFrame(unsigned long long id) {
  if (id == 0) return false;
  AVFrame* clone = nullptr;
  double pts = 0;
  float duration = 0;
  {
    std::lock_guard lock(pending_.mutex);
    if (!pending_.cloneNewestLocked(clone, pts, duration, nullptr)) return false;
  }
  const bool stored = resets_.storeSeed(clone, pts, duration, id);
  av_frame_free(&clone);
  return stored;
}

bool QmlMainWindow::applyResetSeedFrame(unsigned long long id) {
  double pts = 0;
  float duration = 0;
  AVFrame* seed = resets_.takeSeed(id, pts, duration);
  if (!seed) return false;
  // Waiting frames older than the seed are dropped, or they would follow it backwards in time. A
  // negative time cannot be compared, so nothing is pruned.
  if (pts >= 0) {
    std::lock_guard lock(pending_.mutex);
    pending_.pruneBeforeLocked(pts);
  }
  return queueStoredFrame(seed, pts, duration, discard_frame, false);
}

// With handed_over the function takes the frame over and frees it if it is unusable; otherwise it
// works on a clone and the caller keeps its own.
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
  // A hardware frame that is not a Vulkan one also gets a copy in system memory as fallback.
  const bool needs_fallback = hardware && primary->format != AV_PIX_FMT_VULKAN;
  if (needs_fallback) {
    fallback = av_frame_alloc();
    if (fallback) {
      if (av_hwframe_transfer_data(fallback, primary, 0) >= 0) {
        // Format and size must describe the downloaded picture, so they are kept aside while the
        // other properties are copied from the hardware frame.
        const int format = fallback->format;
        const int w = fallback->width, h = fallback->height;
        av_frame_copy_props(fallback, primary);
        fallback->format = format >= 0 ? format : primary->format;
        fallback->width = w;
        fallback->height = h;
        // Without the frames context the copy counts as a software frame.
        av_buffer_unref(&fallback->hw_frames_ctx);
      } else {
        // If the download fails, the fallback is just another reference to the hardware frame.
        av_frame_free(&fallback);
        fallback = av_frame_clone(primary);
      }
    }
    if (fallback) fallback->opaque = this;
  }
  resets_.replaceSnapshot(primary, fallback, pts, duration);
  if (needs_fallback && !fallback) qCWarning(rovendGui) << "snapshotLastFrame: failed to create fallback frame";
}

// The clone is handed over, so it is not freed here. The pending mutex is released first, which
// keeps a slow hardware download from blocking the intake.
void QmlMainWindow::snapshotPendingFrame() {
  AVFrame* clone = nullptr;
  double pts = 0;
  float duration = 0;
  {
    std::lock_guard lock(pending_.mutex);
    if (!pending_.cloneNewestLocked(clone, pts, duration, nullptr)) return;
  }
  snapshotLastFrame(clone, pts, duration, true);
}

bool QmlMainWindow::applyKeptFrameSnapshot() {
  double pts = 0;
  float duration = 0;
  AVFrame* clone = resets_.cloneSnapshot(pts, duration);
  if (!clone) return false;
  return queueStoredFrame(clone, pts, duration, discard_snapshot_frame, false);
}

// Pushes the snapshot into the queue; the caller holds the queue's mutex. Returns false when there
// is no snapshot, leaving origin_used untouched.
bool QmlMainWindow::enqueueKeptFrame(double origin, bool, double& origin_used) {
  double pts = 0;
  float duration = 0;
  AVFrame* clone = resets_.cloneSnapshot(pts, duration);
  if (!clone) return false;
  clone->opaque = this;
  // With origin 10.0 and pts 12.5 the picture is pushed at 2.5. With a negative origin its own
  // time becomes the origin and it is pushed at 0.
  origin_used = origin >= 0 ? origin : pts;
  std::int64_t took = 0;
  // Subtracted as doubles and narrowed afterwards: a large stream time held in a float would lose
  // the fractions of a frame.
  const int after = pushToQueueLocked(clone, static_cast<float>(pts - origin_used), discard_snapshot_frame, took);
  logLatencyStats("pl_queue_push", took);
  render_diag::verboseLine("[latency] pl_queue_push_snapshot_us=" + QString::number(took) +
                           " queue_depth=" + QString::number(after));
  // Kept in stream time, not relative to the origin, and never lowered by an older snapshot.
  queue_.newest_pts = std::max(queue_.newest_pts, pts);
  return true;
}

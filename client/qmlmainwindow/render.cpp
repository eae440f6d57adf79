// Render requests and the hand-off of a pass, the Qt Quick frame on the QML target (on Vulkan handed between
// libplacebo and Qt Quick with the timeline semaphore), the pass itself and the start-up reveal.
#include <QCursor>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QOpenGLFramebufferObject>
#include <QQuickItem>
#include <QQuickRenderTarget>
#include <QQuickWindow>
#include <QThread>

#include <algorithm>
#include <string_view>

#include "placebo/compat.h"
#include "qmlmainwindow/diagnostics.h"
#include "qmlmainwindow/gpu.h"
#include "qmlmainwindow/qmlmainwindow.h"
#include "qmlmainwindow/threadcalls.h"
#include "settings/settings.h"

namespace {
// Whether an item or one of its descendants draws: visible, not fully transparent, and an item with contents. Items
// with contents that happen to paint nothing (a transparent rectangle) count as drawing.
bool draws_something(const QQuickItem* item) {
  // A hidden or fully transparent item ends the search for its whole subtree, because Qt Quick
  // applies both properties to the descendants too.
  if (!item->isVisible() || item->opacity() <= 0.0) return false;
  if (item->flags() & QQuickItem::ItemHasContents) return true;
  const QList<QQuickItem*> children = item->childItems();
  return std::any_of(children.begin(), children.end(), [](const QQuickItem* c) { return draws_something(c); });
}

// The Qt Quick semaphore wait is bounded: a GPU that never signals is taken for a lost device instead of holding the
// render thread, and with it the GUI thread's blocking calls, for ever. The bound lies far above a slow but working
// device: a software renderer on a busy machine compiles its shaders during the first frames, and one such frame took
// over 3 s (under the former bound of 2 s the window relaunched itself with OpenGL for a device that was never lost).
constexpr int kQuickWaitTimeoutS = 20;
// The `ull` suffix makes the product 64 bits wide: 20 s is 20,000,000,000 ns, which does not fit
// in 32 bits.
constexpr std::uint64_t kQuickWaitTimeoutNs = kQuickWaitTimeoutS * 1000000000ull;
}  // namespace

std::int64_t QmlMainWindow::now() const { return ports_.clock(); }

bool QmlMainWindow::renderThreadIsCurrent() const {
  // Without a render control there is no thread to hand work to, so the caller counts as the
  // render thread and runs the work directly.
  return !render_control_ || render_control_->thread() == QThread::currentThread();
}

QObject* QmlMainWindow::renderControlObject() const { return render_control_; }

void QmlMainWindow::setClearColour(float r, float g, float b) {
  // Clamped before scaling, so out-of-range input cannot spill into a neighbouring channel; the
  // 0.5 rounds to nearest. The colour (1, 0.5, 0) gives bytes 255, 128 and 0, stored as 0xFF8000.
  auto byte = [](float v) { return static_cast<std::uint32_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
  clear_colour_.store(byte(r) << 16 | byte(g) << 8 | byte(b));
}

void QmlMainWindow::postToWindow(std::function<void()> task) {
  post_call(this, std::move(task));
}

void QmlMainWindow::armQuickNeedSync(const char* reason) {
  // Raised before the early return, so a scene change is recorded even when a sync is already
  // armed.
  quick_.scene_dirty.store(1);
  if (quick_.need_sync.exchange(1) != 0) return;  // one line per arming
  logQuickNeedSyncArm(reason);
}

void QmlMainWindow::logQuickNeedSyncArm(const char* reason) {
  if (!render_diag::gathering() || !render_diag::verbose()) return;
  const std::string_view why(reason ? reason : "");
  if (overlay_interaction_active_.load() != 0 && why == "sceneChanged") return;
  bool scheduled, pending;
  {
    // Both flags are copied under one lock, so they belong to the same moment, and the string is
    // built after the mutex is released.
    base::MutexLock lock(requests_.mutex);
    scheduled = requests_.render_scheduled;
    pending = requests_.render_pending;
  }
  auto tf = [](bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); };
  render_diag::verboseLine(
      "[latency] quick_need_sync_arm reason=" + QString::fromUtf8(why.data(), static_cast<int>(why.size())) +
      " stream_active=" + tf(stream_.session_attached.load() != 0) + " has_video=" + tf(stream_.has_video.load()) +
      " overlay_active=" + tf(overlay_interaction_active_.load() != 0) +
      " startup_pending=" + tf(quick_.video_reveal_requested.load() != 0 || quick_.video_frame_ready.load() != 0) +
      " render_active=" + tf(requests_.render_active.load() != 0) + " render_scheduled=" + tf(scheduled) +
      " render_pending=" + tf(pending));
}

void QmlMainWindow::requestRender(bool force, UpdateRequestReason reason) {
  // `scheduleUpdate` runs on the window's own thread; from another thread this call returns before
  // the update has been scheduled.
  if (QThread::currentThread() != thread()) {
    postToWindow([this, force, reason] { scheduleUpdate(force, reason); });
    return;
  }
  scheduleUpdate(force, reason);
}

void QmlMainWindow::requestOverlayUpdate() {
  if (QThread::currentThread() != thread()) {
    postToWindow([this] { scheduleUpdate(true, Unknown); });
    return;
  }
  scheduleUpdate(true, Unknown);
}

void QmlMainWindow::update() {
  if (!render_control_ || closing_.load()) return;
  {
    base::MutexLock lock(requests_.mutex);
    // Requests are merged: while a pass is scheduled, a further one posts no render but leaves the
    // pending mark and adds to the count that `quickPass` later reads to decide on a skip.
    if (requests_.render_scheduled) {
      requests_.render_pending = true;
      ++requests_.cycle_pending_count;
      return;
    }
    requests_.render_scheduled = true;
  }
  // The mark is taken before the sync, so an arming that arrives while the sync runs is kept for
  // the next update.
  if (quick_.need_sync.exchange(0) != 0) {
    // Polishing runs on the calling thread and has to precede the sync, which copies the items'
    // polished state into the scene graph.
    render_control_->polishItems();
    // The sync is waited for because it reads items the GUI thread owns; the render further down
    // is only posted, so the GUI thread does not wait for the drawing.
    if (renderThreadIsCurrent())
      sync();
    else
      run_call(render_control_, [this] { sync(); });
  }
  quick_.render_dispatch_us.store(now());
  if (renderThreadIsCurrent())
    render();
  else
    post_call(render_control_, [this] { render(); });
}

void QmlMainWindow::sync() {
  if (!targets_.quick_texture || closing_.load()) return;
  const std::int64_t start = now();
  // The frame begun here is left open on return; `quickPass` finds `frame_begun` set, draws into
  // it and ends it.
  beginFrame();
  const std::int64_t begun = now();
  if (begun - start >= 1000) render_diag::verboseLine("[latency] sync_beginFrame_us=" + QString::number(begun - start));
  if (!quick_.frame_begun) return;
  // The result replaces the mark, including one raised by `armQuickNeedSync`: when the scene graph
  // reports no change it becomes 0 and `quickPass` returns without drawing.
  quick_.scene_dirty.store(render_control_->sync() ? 1 : 0);
  const std::int64_t synced = now();
  if (synced - begun >= 1000)
    render_diag::verboseLine("[latency] sync_quick_render_sync_us=" + QString::number(synced - begun));
  if (synced - start >= 3000) render_diag::verboseLine("[latency] render_sync_us=" + QString::number(synced - start));
  // Evaluated during the sync, while the item tree is not being changed by the GUI thread. A
  // window colour with any alpha counts as content even when no item draws.
  quick_.synced_content = quick_window_->color().alpha() > 0 || draws_something(quick_window_->contentItem());
}

void QmlMainWindow::beginFrame() {
  // Repeated calls are harmless: an open frame must not take the texture or advance the semaphore
  // a second time.
  if (quick_.frame_begun) return;
  if (render_backend_ == RenderBackend::OpenGL) {
    // The context stays current until `endFrame` releases it. If it cannot be made current,
    // `frame_begun` stays false and callers skip the frame.
    if (makeOpenGLContextCurrent()) {
      quick_.frame_begun = true;
      render_control_->beginFrame();
    }
    return;
  }
  if (!targets_.quick_texture || gpu_.quick_semaphore == VK_NULL_HANDLE || targets_.quick_image == VK_NULL_HANDLE)
    return;
  const pl_gpu gpu = gpu_.vk->gpu;
  // A timeline semaphore only moves forward, so each hand-off needs a higher value: after 7, the
  // hold is given 8 and the wait below returns once the semaphore has reached 8. Reusing 7 would
  // let the wait succeed at once, before libplacebo had finished with the image.
  const std::uint64_t value = ++targets_.quick_semaphore_value;
  const std::int64_t hold_start = now();
  placebo_compat::hold_for_rendering(gpu, targets_.quick_texture, gpu_.quick_semaphore, value);
  const std::int64_t wait_start = now();
  const std::int64_t hold_us = wait_start - hold_start;
  logQuickBeginHoldStats(wait_start, hold_us);
  if (hold_us > 999) render_diag::verboseLine("[latency] beginFrame_hold_us=" + QString::number(hold_us));
  VkResult result;
  // An injected result stands in for the real wait, so the failure branches can be run on a
  // working device.
  if (ports_.faults.semaphore_wait) {
    result = ports_.faults.semaphore_wait();
  } else {
    VkSemaphoreWaitInfo wait{};
    wait.sType = VK_STRUCTURE_TYPE_SEMAPHORE_WAIT_INFO;
    wait.semaphoreCount = 1;
    wait.pSemaphores = &gpu_.quick_semaphore;
    wait.pValues = &value;
    result = gpu_.wait_semaphores(gpu_.vk->device, &wait, kQuickWaitTimeoutNs);
  }
  if (result != VK_SUCCESS) {
    qCWarning(rovendGui) << "Failed waiting for Qt Quick Vulkan semaphore" << "result=" << result;
    // The texture goes back to libplacebo here because `frame_begun` is still false, and
    // `endFrame` would therefore return without releasing it.
    placebo_compat::release_after_rendering(gpu, targets_.quick_texture);
    if (result == VK_ERROR_DEVICE_LOST || result == VK_TIMEOUT) {
      handleVulkanDeviceLost(result == VK_TIMEOUT
                                 ? QStringLiteral("vkWaitSemaphores timed out after %1 s").arg(kQuickWaitTimeoutS)
                                 : QStringLiteral("vkWaitSemaphores returned VK_ERROR_DEVICE_LOST"));
    } else {
      // Other failures are not taken for a lost device: the targets are marked for recreation and
      // a forced update is posted to the window.
      targets_.recreate_requested.store(1);
      postToWindow([this] { scheduleUpdate(true, VSync); });
    }
    return;
  }
  const std::int64_t wait_end = now();
  const std::int64_t wait_us = wait_end - wait_start;
  quick_.wait_us.store(wait_us);
  logQuickBeginWaitStats(wait_end, wait_us);
  if (wait_us > 999) render_diag::verboseLine("[latency] beginFrame_wait_us=" + QString::number(wait_us));
  // Set on each frame from the current target fields, so an image recreated with another size or
  // format is picked up, and only after the wait has succeeded.
  quick_window_->setRenderTarget(QQuickRenderTarget::fromVulkanImage(
      targets_.quick_image, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, targets_.quick_image_format,
      QSize(targets_.quick_w, targets_.quick_h), 1));
  if (quick_.video_frame_ready.load() != 0) requestRender(false, PendingFrame);
  quick_.frame_begun = true;
  const std::int64_t qt_start = now();
  render_control_->beginFrame();
  const std::int64_t qt_end = now();
  logQuickBeginQtStats(qt_end, qt_end - qt_start);
  if (qt_end - qt_start > 999)
    render_diag::verboseLine("[latency] beginFrame_qt_us=" + QString::number(qt_end - qt_start));
}

void QmlMainWindow::endFrame() {
  if (!quick_.frame_begun) return;
  // Qt Quick submits to the device's one queue only on the render thread, never during a deferred submit or swap.
  Q_ASSERT(present_.submit_active.load() == 0);
  quick_.frame_begun = false;
  if (render_backend_ != RenderBackend::Vulkan) {
    render_control_->endFrame();
    doneOpenGLContextCurrent();
    return;
  }
  const std::int64_t qt_start = now();
  render_control_->endFrame();
  const std::int64_t release_start = now();
  logQuickEndQtStats(release_start, release_start - qt_start);
  // Released only after Qt Quick's `endFrame` has submitted its commands; an earlier release would
  // let libplacebo use the image before the interface's drawing was queued.
  placebo_compat::release_after_rendering(gpu_.vk->gpu, targets_.quick_texture);
  const std::int64_t release_end = now();
  logQuickReleaseStats(release_end, release_end - release_start);
}

void QmlMainWindow::clearQuickOpenGLTarget(QOpenGLFramebufferObject* fbo) {
  QOpenGLContext* context = QOpenGLContext::currentContext();
  if (!context || !fbo) return;
  QOpenGLExtraFunctions* f = context->extraFunctions();
  f->glBindFramebuffer(GL_FRAMEBUFFER, fbo->handle() ? fbo->handle() : context->defaultFramebufferObject());
  f->glViewport(0, 0, fbo->width(), fbo->height());
  // `glClear` honours the scissor box, so a test left enabled by earlier drawing would leave old
  // pixels outside that box.
  f->glDisable(GL_SCISSOR_TEST);
  f->glClearColor(0, 0, 0, 0);
  f->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
}

void QmlMainWindow::quickPass() {
  if (quick_.scene_dirty.load() == 0) return;
  // A skip lasts one pass: the mark is cleared but `scene_dirty` stays set, so the next pass
  // draws. A frame already begun by `sync` is never skipped, since it still has to be drawn and
  // ended.
  if (stream_.session_attached && quick_.render_skip.load() != 0 && !quick_.frame_begun) {
    quick_.render_skip.store(0);
    return;
  }
  // Cleared before drawing, so a change marked by another thread during the drawing leads to
  // another pass.
  quick_.scene_dirty.store(0);
  const std::int64_t begin_start = now();
  if (!quick_.frame_begun) beginFrame();
  const std::int64_t render_start = now();
  std::int64_t end_start = render_start;
  if (quick_.frame_begun) {
    if (render_backend_ == RenderBackend::OpenGL) clearQuickOpenGLTarget(targets_.quick_framebuffer);
    render_control_->render();
    // Copied only after a render, so it describes what the target really holds, while
    // `synced_content` may already describe a newer scene.
    quick_.target_content = quick_.synced_content;
    end_start = now();
    endFrame();
  }
  const std::int64_t end_done = now();
  logQuickBeginFrameStats(render_start, render_start - begin_start);
  logQuickRenderStats(end_start, end_start - render_start);
  logQuickEndFrameStats(end_done, end_done - end_start);
  int pending = 0;
  {
    base::MutexLock lock(requests_.mutex);
    pending = requests_.cycle_pending_count;
  }
  // The next interface pass may be skipped only when a session is attached, updates pile up and
  // the semaphore wait was long. With a count of 2 and a wait of 1600 µs the mark becomes 1; with
  // a count of 1, or a wait of exactly 1500 µs, it becomes 0.
  quick_.render_skip.store(stream_.session_attached && pending > 1 && quick_.wait_us.load() > 1500 ? 1 : 0);
}

void QmlMainWindow::completeStartupVideoVisibility(unsigned long long token) {
  // A call carrying an outdated token leaves before touching the marks, so the ready mark remains
  // for the call with the current token.
  if (token != visibility_token_.load()) return;
  // The exchange lets one caller through for each ready picture; the mark is used up even if the
  // next check returns.
  if (quick_.video_frame_ready.exchange(0) == 0) return;
  if (quick_.video_reveal_requested.load() == 0 || stream_.has_video) return;
  // Set before the signal, so handlers of `hasVideoChanged` already read the new state.
  stream_.has_video = true;
  quick_.video_reveal_requested.store(0);
  // The cursor is hidden only while nothing holds an input grab; without a settings object, hiding
  // is the default.
  if (input_grab_count_ == 0 && (!settings_ || settings_->GetHideCursor())) setCursor(QCursor(Qt::BlankCursor));
  emit hasVideoChanged();
  quick_.transition_complete_pending.store(1);
  armQuickNeedSync("completeStartupVideoVisibility");
  quick_.scene_dirty.store(1);
  scheduleUpdate(true, PendingFrame);
}

QImage QmlMainWindow::grabQuickTarget() {
  QImage image;
  // Capturing the local `image` by reference relies on `run_call` returning only after the grab
  // has finished.
  auto grab = [this, &image] {
    if (!targets_.quick_texture) return;
    if (render_backend_ == RenderBackend::OpenGL) {
      if (!targets_.quick_framebuffer || !makeOpenGLContextCurrent()) return;
      // The flip puts the top row first, since OpenGL's origin is at the bottom left.
      image = targets_.quick_framebuffer->toImage(true).convertToFormat(QImage::Format_RGBA8888);
      doneOpenGLContextCurrent();
      return;
    }
    QImage pixels(targets_.quick_w, targets_.quick_h, QImage::Format_RGBA8888);
    pl_tex_transfer_params params{};
    params.tex = targets_.quick_texture;
    params.row_pitch = static_cast<size_t>(pixels.bytesPerLine());
    params.ptr = pixels.bits();
    // Assigned only after a successful download, so a failure returns a null image instead of
    // uninitialised pixels.
    if (pl_tex_download(gpu_.vk->gpu, &params)) image = pixels;
  };
  if (renderThreadIsCurrent())
    grab();
  else
    run_call(render_control_, grab);
  return image;
}

// The swapchain (an xcb Vulkan surface the window makes itself, or the OpenGL default framebuffer), the QML target
// that follows the window's pixel size, vsync, and the waits for the render thread.
#define VK_USE_PLATFORM_XCB_KHR
#include <xcb/xcb.h>
#include <vulkan/vulkan.h>

#include <QGuiApplication>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QQuickItem>
#include <QQuickRenderTarget>
#include <QQuickWindow>
#include <QThread>

#include <utility>

extern "C" {
#include <libavutil/frame.h>
}

#include "qmlmainwindow/gpu.h"
#include "qmlmainwindow/qmlmainwindow.h"
#include "qmlmainwindow/threadcalls.h"
#include "settings/settings.h"

namespace {

// libplacebo calls this with the priv pointer given in createSwapchain, which is the window.
// Without a current context nothing is swapped.
void gl_swap_buffers(void* priv) {
  auto* window = static_cast<QWindow*>(priv);
  if (QOpenGLContext* context = QOpenGLContext::currentContext()) context->swapBuffers(window);
}

const char* mode_name(VkPresentModeKHR mode) {
  switch (mode) {
    case VK_PRESENT_MODE_IMMEDIATE_KHR: return "IMMEDIATE";
    case VK_PRESENT_MODE_MAILBOX_KHR: return "MAILBOX";
    case VK_PRESENT_MODE_FIFO_KHR: return "FIFO";
    default: return "OTHER";
  }
}

}  // namespace

// Does nothing if a swapchain exists. Failure is not returned: callers must test
// targets_.swapchain afterwards, as resizeSwapchain does.
void QmlMainWindow::createSwapchain() {
  if (targets_.swapchain) return;
  if (render_backend_ == RenderBackend::OpenGL) {
    if (!makeOpenGLContextCurrent()) {
      qCCritical(rovendGui) << "Failed to make OpenGL context current";
      return;
    }
    pl_opengl_swapchain_params params{};
    params.swap_buffers = &gl_swap_buffers;
    // Framebuffer 0 is the default one, the window's own surface.
    params.framebuffer.id = 0;
    params.framebuffer.flipped = false;
    params.priv = this;
    pl_swapchain created = pl_opengl_create_swapchain(gpu_.gl, &params);
    {
      // The mutex covers only the storing of the pointer for readers on other threads; the
      // creation itself runs outside it.
      std::lock_guard lock(targets_.mutex);
      targets_.swapchain = created;
    }
    doneOpenGLContextCurrent();
    if (!created) qCCritical(rovendGui) << "Failed creating OpenGL swapchain";
    return;
  }
  if (!gpu_.vk || !gpu_.create_surface) return;
  VkXcbSurfaceCreateInfoKHR info{};
  info.sType = VK_STRUCTURE_TYPE_XCB_SURFACE_CREATE_INFO_KHR;
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  // Without an X11 connection the result below becomes VK_ERROR_INITIALIZATION_FAILED and takes
  // the same retry path as a failure of the driver.
  info.connection = x11 ? x11->connection() : nullptr;
  info.window = static_cast<xcb_window_t>(winId());
  // An injected failure replaces the driver's result; an injected success still makes the real surface.
  VkResult result = ports_.faults.surface_create ? ports_.faults.surface_create() : VK_SUCCESS;
  if (result == VK_SUCCESS) {
    result = info.connection ? reinterpret_cast<PFN_vkCreateXcbSurfaceKHR>(gpu_.create_surface)(
                                   gpu_.vk_inst->instance, &info, nullptr, &targets_.vulkan_surface)
                             : VK_ERROR_INITIALIZATION_FAILED;
  }
  // A lost device is handled at once and not counted, as another try on the same device cannot
  // succeed.
  if (result == VK_ERROR_DEVICE_LOST) {
    qCWarning(rovendGui) << "Failed to create VkSurfaceKHR" << "result=" << result;
    handleVulkanDeviceLost(QStringLiteral("vkCreateSurfaceKHR returned VK_ERROR_DEVICE_LOST"));
    return;
  }
  if (result != VK_SUCCESS) {
    // Only failures while the window is exposed and has an area count towards the fallback. A
    // failure while it is hidden or empty starts the count again.
    const bool renderable = isExposed() && geometry().width() > 0 && geometry().height() > 0;
    std::int64_t duration = 0;
    int count = 0;
    if (renderable) {
      count = targets_.surface_failure_count.fetch_add(1) + 1;
      // The first counted failure notes the time and has duration 0; later ones measure from
      // there.
      if (targets_.surface_failure_since_us > 0)
        duration = now() - targets_.surface_failure_since_us;
      else
        targets_.surface_failure_since_us = now();
    } else {
      targets_.surface_failure_count.store(0);
      targets_.surface_failure_since_us = 0;
    }
    qCWarning(rovendGui) << "Failed to create VkSurfaceKHR" << "result=" << result << "consecutive_failures=" << count
                         << "failure_duration_us=" << duration << "surface_renderable=" << renderable;
    // Both limits must be met: at least 60 failures in a row and at least 3 seconds since the
    // first. 60 quick failures within one second go on retrying, and so do 10 failures spread over
    // 5 seconds.
    if (renderable && count > 59 && duration > 2999999) {
      handleVulkanRendererFallback(
          tr("Vulkan renderer stalled"),
          tr("The Vulkan surface could not recover. Rovend-ng will relaunch with OpenGL for this run only."),
          tr("Vulkan surface creation failed repeatedly while the window was visible. OpenGL is being used for this "
             "launch only."));
      return;
    }
    // The retry is left to a later render pass, which is asked for through the window, so this
    // call does not loop.
    targets_.recreate_requested.store(1);
    postToWindow([this] { requestRender(true, VSync); });
    return;
  }
  targets_.surface_failure_count.store(0);
  targets_.surface_failure_since_us = 0;
  const bool vsync = render_cell_->Get()->vsync;
  pl_vulkan_swapchain_params params{};
  params.surface = targets_.vulkan_surface;
  // FIFO waits for the vertical blank; IMMEDIATE does not wait and may tear.
  params.present_mode = vsync ? VK_PRESENT_MODE_FIFO_KHR : VK_PRESENT_MODE_IMMEDIATE_KHR;
  // One frame in flight keeps latency low, at the price of the renderer waiting for the previous
  // frame.
  params.swapchain_depth = 1;
  pl_swapchain created = pl_vulkan_create_swapchain(gpu_.vk, &params);
  targets_.vsync_enabled = params.present_mode != VK_PRESENT_MODE_IMMEDIATE_KHR;
  // With vsync off the immediate mode may be missing, so FIFO is tried, the one mode that Vulkan
  // requires of every surface. vsync_enabled then tells what is in use, not what was set.
  if (!created && !(render_cell_->Get()->vsync)) {
    qCWarning(rovendGui) << "Immediate present mode unsupported, falling back to FIFO VSync";
    params.present_mode = VK_PRESENT_MODE_FIFO_KHR;
    created = pl_vulkan_create_swapchain(gpu_.vk, &params);
    targets_.vsync_enabled = true;
  }
  qCInfo(rovendGui).nospace().noquote()
      << "[present] swapchain_create vsync_setting=" << (vsync ? 1 : 0)
      << " requested_mode=" << (vsync ? "FIFO" : "IMMEDIATE") << " selected_mode=" << mode_name(params.present_mode)
      << " swapchain_depth=" << 1 << " present_vsync_enabled=" << (targets_.vsync_enabled ? 1 : 0)
      << " created=" << (created ? 1 : 0);
  {
    std::lock_guard lock(targets_.mutex);
    targets_.swapchain = created;
  }
  if (!created) {
    // A surface without a swapchain is not kept, because the next attempt creates a new one for
    // the same window.
    gpu_.destroy_surface(gpu_.vk_inst->instance, targets_.vulkan_surface, nullptr);
    targets_.vulkan_surface = VK_NULL_HANDLE;
  }
}

// Creates the swapchain if needed, fits it to the window and rebuilds the texture that QML draws
// into. Except when the size is unchanged, the steps run in a fixed order: finish deferred swaps,
// resize, close an open Quick frame, replace the target.
void QmlMainWindow::resizeSwapchain() {
  if (!targets_.swapchain) createSwapchain();
  if (!targets_.swapchain) return;
  const qreal ratio = devicePixelRatio();
  // Geometry is in logical units: a width of 1280 at ratio 1.5 gives 1920 pixels. Fractions are
  // cut off, so 1365 at 1.25 gives 1706.
  int w = static_cast<int>(geometry().width() * ratio);
  int h = static_cast<int>(geometry().height() * ratio);
  const bool target = render_backend_ == RenderBackend::OpenGL ? targets_.quick_framebuffer != nullptr
                                                               : targets_.quick_image != VK_NULL_HANDLE;
  // Nothing to do if a complete target of this size exists. destroySwapchain sets the stored size
  // to -1, so this test fails after it.
  if (targets_.quick_texture && target && w == targets_.quick_w && h == targets_.quick_h) return;
  if (present_.thread && present_.thread->busyOrPending()) drainDeferredSwaps();
  if (render_backend_ == RenderBackend::OpenGL && !makeOpenGLContextCurrent()) return;
  // Takes libplacebo's swapchain lock (after a started frame's submit), never under targets_.mutex.
  pl_swapchain_resize(targets_.swapchain, &w, &h);
  // A Quick frame still open draws into the old target and must end before that target is
  // destroyed.
  if (quick_.frame_begun) {
    if (render_backend_ == RenderBackend::OpenGL) {
      quick_.frame_begun = false;
      render_control_->endFrame();
      doneOpenGLContextCurrent();
    } else {
      endFrame();
    }
  }
  const pl_gpu gpu = placeboGpu();
  if (render_backend_ == RenderBackend::Vulkan) {
    pl_tex_params params{};
    // pl_swapchain_resize writes the size it really obtained back into w and h, so the QML target
    // matches the swapchain even if that differs from the request.
    params.w = w;
    params.h = h;
    params.format = pl_find_fmt(gpu, PL_FMT_UNORM, 4, 8, 8, PL_FMT_CAP_RENDERABLE);
    params.sampleable = true;
    params.renderable = true;
    // Requested only where the format allows it, as asking for an unsupported capability would
    // make the texture creation fail.
    params.host_readable = params.format && (params.format->caps & PL_FMT_CAP_HOST_READABLE);
    pl_tex texture = params.format ? pl_tex_create(gpu, &params) : nullptr;
    if (!texture) {
      qCCritical(rovendGui) << "Failed to create placebo texture";
      return;
    }
    VkFormat format = VK_FORMAT_UNDEFINED;
    const VkImage image = pl_vulkan_unwrap(gpu, texture, &format, nullptr);
    // Up to here the old target is untouched, so either failure leaves it in use.
    if (image == VK_NULL_HANDLE) {
      qCCritical(rovendGui) << "Failed to unwrap placebo texture";
      pl_tex_destroy(gpu, &texture);
      return;
    }
    pl_tex_destroy(gpu, &targets_.quick_texture);
    {
      // Texture, image, format and size change together under the mutex, so a reader that holds it
      // never pairs a new image with an old size.
      std::lock_guard lock(targets_.mutex);
      targets_.quick_texture = texture;
      targets_.quick_image = image;
      targets_.quick_image_format = format;
      targets_.quick_semaphore_value = 0;
      targets_.quick_w = w;
      targets_.quick_h = h;
    }
    targets_.quick_rebuilds.fetch_add(1);
    quick_window_->setRenderTarget(QQuickRenderTarget());
    return;
  }
  // Needed again, because ending an open Quick frame above released the context.
  if (!makeOpenGLContextCurrent()) {
    qCCritical(rovendGui) << "Failed to make OpenGL context current";
    return;
  }
  auto* fbo = new QOpenGLFramebufferObject(QSize(w, h), QOpenGLFramebufferObject::CombinedDepthStencil, GL_TEXTURE_2D);
  if (fbo->isValid()) {
    clearQuickOpenGLTarget(fbo);
    QOpenGLFramebufferObject::bindDefault();
    pl_opengl_wrap_params params{};
    params.texture = fbo->texture();
    params.framebuffer = fbo->handle();
    params.width = w;
    params.height = h;
    params.depth = 0;
    params.target = GL_TEXTURE_2D;
    // libplacebo needs a sized format to wrap the texture; RGBA8 stands in when the framebuffer
    // reports 0.
    params.iformat = fbo->format().internalTextureFormat() ? fbo->format().internalTextureFormat() : GL_RGBA8;
    pl_tex texture = pl_opengl_wrap(gpu_.gl->gpu, &params);
    if (texture) {
      // The order matters: Quick lets go of the old framebuffer, then libplacebo's wrapper goes,
      // and last the framebuffer that owns the wrapped texture. The context must be current
      // throughout.
      quick_window_->setRenderTarget(QQuickRenderTarget());
      pl_tex_destroy(gpu, &targets_.quick_texture);
      delete targets_.quick_framebuffer;
      {
        std::lock_guard lock(targets_.mutex);
        targets_.quick_framebuffer = fbo;
        targets_.quick_texture = texture;
        targets_.quick_w = w;
        targets_.quick_h = h;
      }
      targets_.quick_rebuilds.fetch_add(1);
      quick_window_->setRenderTarget(QQuickRenderTarget::fromOpenGLTexture(fbo->texture(), QSize(w, h), 1));
      doneOpenGLContextCurrent();
      return;
    }
    qCCritical(rovendGui) << "Failed to wrap Qt Quick OpenGL framebuffer texture";
  } else {
    qCCritical(rovendGui) << "Failed to create Qt Quick OpenGL framebuffer object";
  }
  // Reached only when the new framebuffer could not be made or wrapped; the old target stays in
  // place.
  delete fbo;
  doneOpenGLContextCurrent();
}

// Brings scene, swapchain and picture to the window's new size. Items are polished on the calling
// thread, while resize, sync and render belong to the render thread.
void QmlMainWindow::updateSwapchain() {
  const std::int64_t start = now();
  if (root_item_) root_item_->setSize(size());
  quick_window_->resize(size());
  // A window of a render control gets no resize event, so its content item (and the popups' overlay sized after it)
  // would stay empty.
  quick_window_->contentItem()->setSize(size());
  // Posted without waiting; the sync below is called through the same render control and does
  // wait, so the resize is done before it.
  if (renderThreadIsCurrent())
    resizeSwapchain();
  else
    post_call(render_control_, [this] { resizeSwapchain(); });
  render_control_->polishItems();
  // Qt Quick requires the GUI thread to stand still while the scene is synchronised, hence
  // run_call here and only post_call for the render.
  if (renderThreadIsCurrent())
    sync();
  else
    run_call(render_control_, [this] { sync(); });
  post_call(render_control_, [this] { render(); });
  const std::int64_t took = now() - start;
  // Reports only updates of 12 ms or more, and only when the environment variable is 1.
  if (took > 11999 && qEnvironmentVariableIntValue("ROVEND_VERBOSE_LOG_NOISE") == 1)
    qCDebug(rovendGui).nospace() << "[latency] update_swapchain_total_us=" << took;
}

// Releases the swapchain and what hangs on it; does nothing if there is none. Deferred swaps
// finish first, because they still use it.
void QmlMainWindow::destroySwapchain() {
  if (!targets_.swapchain) return;
  if (present_.thread && present_.thread->busyOrPending()) drainDeferredSwaps();
  pl_swapchain doomed = nullptr;
  {
    // The pointer is taken out under the mutex and destroyed after its release, so other threads
    // see null before the object goes away.
    std::lock_guard lock(targets_.mutex);
    doomed = std::exchange(targets_.swapchain, nullptr);
  }
  if (render_backend_ == RenderBackend::OpenGL) makeOpenGLContextCurrent();
  pl_swapchain_destroy(&doomed);
  if (render_backend_ == RenderBackend::OpenGL) doneOpenGLContextCurrent();
  if (render_backend_ == RenderBackend::Vulkan) {
    // The surface goes after the swapchain, since Vulkan forbids destroying a surface that a
    // swapchain still uses.
    if (targets_.vulkan_surface != VK_NULL_HANDLE)
      gpu_.destroy_surface(gpu_.vk_inst->instance, targets_.vulkan_surface, nullptr);
    targets_.vulkan_surface = VK_NULL_HANDLE;
  } else if (targets_.quick_framebuffer) {
    // A framebuffer can be deleted only with its context current. Otherwise it is kept, and the
    // next successful rebuild in resizeSwapchain deletes it.
    if (makeOpenGLContextCurrent()) {
      quick_window_->setRenderTarget(QQuickRenderTarget());
      delete targets_.quick_framebuffer;
      targets_.quick_framebuffer = nullptr;
      doneOpenGLContextCurrent();
    } else {
      qCWarning(rovendGui) << "Failed to make OpenGL context current while destroying swapchain";
    }
  }
  std::lock_guard lock(targets_.mutex);
  // No real size equals -1, so the next resizeSwapchain rebuilds the target even if the window did
  // not change.
  targets_.quick_w = targets_.quick_h = -1;
}

void QmlMainWindow::updateVSync() {
  // With the overflow switched off, frames waiting there are freed. The pending flags are cleared
  // only if the slot is empty too, or its frame would be forgotten.
  if (!PendingFrames::overflowEnabled()) {
    std::lock_guard lock(pending_.mutex);
    for (PendingFrameEntry& e : pending_.overflow) av_frame_free(&e.frame);
    pending_.overflow.clear();
    if (!pending_.slot.frame) {
      pending_.present.store(0);
      pending_.update_requested.store(0);
    }
  }
  if (render_backend_ == RenderBackend::OpenGL) return;
  armQuickNeedSync("updateVSync");
  quick_.scene_dirty.store(1);
  // The present mode is fixed when a swapchain is created, so a changed setting takes effect only
  // through a new one. The flag and the requested pass bring that about; OpenGL returned above.
  targets_.recreate_requested.store(1);
  requestRender(true, VSync);
}

// Applies the setting that moves swaps off the render thread. Switching off drains first and
// clears the flag afterwards, so that two threads never present at once.
void QmlMainWindow::updateVulkanDeferredSwap() {
  const bool enabled = render_cell_->Get()->vulkan_deferred_swap;
  if (!enabled) {
    if (render_backend_ == RenderBackend::OpenGL) {
      present_.enabled.store(false);
      return;
    }
    // A swap already handed over finishes before the render thread presents again itself.
    drainDeferredSwaps();
  }
  present_.enabled.store(enabled);
  if (render_backend_ == RenderBackend::Vulkan) requestRender(true, VSync);
}

// Waits until the deferred swaps and the work already queued for the render thread are done.
void QmlMainWindow::drainRenderThread() {
  drainDeferredSwaps();
  // On the render thread itself there is nothing to wait for, and a blocking call to itself would
  // never return.
  if (!render_control_ || render_control_->thread() == QThread::currentThread()) return;
  // The empty call does no work: its return shows that the render thread has got through what was
  // queued before it.
  run_call(render_control_, [] {});
}

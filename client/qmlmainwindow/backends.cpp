// GPU back-ends: the libplacebo log, Vulkan with the OpenGL fallback, OpenGL, the start-up confirmation, the shader
// cache, the user shaders, the FFmpeg Vulkan device context and the run-time fallback with its relaunch.
#define VK_USE_PLATFORM_XCB_KHR
#include <xcb/xcb.h>
#include <vulkan/vulkan.h>

#include <QCoreApplication>
#include <QFile>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <QVulkanInstance>

#include <cstdlib>
#include <cstring>

#include "placebo/compat.h"
#include "qmlmainwindow/gpu.h"
#include "qmlmainwindow/qmlmainwindow.h"
#include "rovend/time.h"
#include "settings/enums.h"
#include "settings/settings.h"

namespace {

// Process-wide: the end of the quiet window of verbose libplacebo output, and the clock it is read with.
std::atomic<std::int64_t> g_quiet_deadline_us{0};
std::int64_t default_clock() { return static_cast<std::int64_t>(rovend_time_now_monotonic_us()); }
// Atomic, so the clock can be exchanged while a log callback on another thread reads it.
std::atomic<std::int64_t (*)()> g_log_clock{&default_clock};

// Gives 0 when the variable is unset or not a number. The callers compare with 1, so any other
// value counts as off.
int verbose_log_noise() { return qEnvironmentVariableIntValue("ROVEND_VERBOSE_LOG_NOISE"); }

}  // namespace

void placebo_log_cb(void*, pl_log_level level, const char* message) {
  const QString text = QStringLiteral("[libplacebo] ") + QString::fromUtf8(message);
  if (verbose_log_noise() == 1 && (level == PL_LOG_DEBUG || level == PL_LOG_TRACE)) {
    // The deadline starts at 0, so no line is dropped before armVerbosePlaceboQuietWindow has been
    // called. Errors, warnings and information lines do not come through this branch and are
    // written during the quiet window too.
    if (g_log_clock.load()() < g_quiet_deadline_us.load()) return;
    qCDebug(rovendGui).noquote() << text;
    return;
  }
  switch (level) {
    case PL_LOG_FATAL:
    case PL_LOG_ERR: qCCritical(rovendGui).noquote() << text; break;
    case PL_LOG_WARN: qCWarning(rovendGui).noquote() << text; break;
    // (its information lines, some eighty at each start, describe the device: kept for the verbose log)
    case PL_LOG_INFO:
    case PL_LOG_NONE:
    case PL_LOG_DEBUG:
    case PL_LOG_TRACE: qCDebug(rovendGui).noquote() << text; break;
    default: break;
  }
}

namespace {

// priv is the window handed to create_opengl in createOpenGL. The window's methods see to the
// change of thread, so these two callbacks need no check of their own.
bool gl_make_current(void* priv) { return static_cast<QmlMainWindow*>(priv)->makeOpenGLContextCurrent(); }
void gl_release_current(void* priv) { static_cast<QmlMainWindow*>(priv)->doneOpenGLContextCurrent(); }

const pl_hook* load_mpv_hook(pl_gpu gpu, const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
    qCWarning(rovendGui) << "Failed to open shader resource" << path;
    return nullptr;
  }
  const QByteArray text = file.readAll();
  const pl_hook* hook = pl_mpv_user_shader_parse(gpu, text.constData(), static_cast<size_t>(text.size()));
  // Both failures give null with a warning, so one bad shader does not keep loadUserShaders from
  // loading the others.
  if (!hook) qCWarning(rovendGui) << "Failed to parse shader resource" << path;
  return hook;
}

}  // namespace

// "nvidia" is tested first, and AMD needs "amd", the word "ati" or "advanced micro devices": a bare substring "ati"
// would take "NVIDIA Corporation" for AMD.
GpuVendor detect_gl_vendor(const QString& text) {
  const QString vendor = text.toLower();
  GpuVendor result;
  if (vendor.contains(QLatin1String("nvidia"))) {
    result.nvidia = true;
    return result;
  }
  // Splitting at everything but letters and digits yields whole words: "ATI Technologies Inc."
  // becomes ati, technologies and inc, and the first one matches, while "corporation" stays a
  // single word and does not.
  const QStringList words = vendor.split(QRegularExpression(QStringLiteral("[^a-z0-9]+")), Qt::SkipEmptyParts);
  result.amd = vendor.contains(QLatin1String("amd")) || words.contains(QStringLiteral("ati")) ||
               vendor.contains(QLatin1String("advanced micro devices"));
  // Both flags stay false for a vendor that is not recognised.
  return result;
}

bool refuses_vulkan_decode(bool amd_card, const VkPhysicalDeviceProperties& device,
                           const VkPhysicalDeviceDriverProperties& driver) {
  const bool van_gogh = device.deviceID == 0x163F || device.deviceID == 0x1435;
  // Drivers pack their version number in their own ways, so the limit is meaningful just for the
  // RADV driver tested before it. The limit is inclusive: 0x06001FFF is refused and 0x06002000 is
  // accepted.
  return amd_card && van_gogh && driver.driverID == VK_DRIVER_ID_MESA_RADV && device.driverVersion <= 0x06001FFFu;
}

const QLoggingCategory& rovendGui() {
  // Enabled from the information level up, so the debug lines of placebo_log_cb appear when a
  // logging rule switches them on. The static is built at the first call, whichever code makes it.
  static const QLoggingCategory category("rovend.gui", QtInfoMsg);
  return category;
}

// The window is 3000000 microseconds, 3 seconds from now, and a later call moves its end. It has
// an effect when ROVEND_VERBOSE_LOG_NOISE is 1.
void QmlMainWindow::armVerbosePlaceboQuietWindow() { g_quiet_deadline_us.store(g_log_clock.load()() + 3000000); }

// A deadline already armed is not converted to the new clock, so set the clock first and arm the
// window afterwards.
void QmlMainWindow::setPlaceboLogClock(std::int64_t (*clock)()) { g_log_clock.store(clock ? clock : &default_clock); }

std::string QmlMainWindow::shader_cache_path() {
  // Worked out once. The location depends on the application's name, so that name must be set
  // before the first call; a later change does not move the file.
  static const std::string path =
      (QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/pl_shader.cache"))
          .toLocal8Bit()
          .toStdString();
  return path;
}

pl_gpu QmlMainWindow::placeboGpu() const {
  // Null until a back-end exists. takeStartupFallback destroys the Vulkan device, which clears
  // this pointer, so the OpenGL GPU is the one found afterwards.
  if (gpu_.vk) return gpu_.vk->gpu;
  if (gpu_.gl) return gpu_.gl->gpu;
  return nullptr;
}

// Start-up steps 4 to 6 of the window: the log, the back-end with its fallback, the shader cache (loaded once the
// renderer exists, since 4.208 keeps the cache in the renderer).
void QmlMainWindow::createGpu() {
  gpu_.log = placebo_compat::create_log(&placebo_log_cb, this,
                                            verbose_log_noise() == 1 ? PL_LOG_DEBUG : PL_LOG_INFO);
  if (render_backend_ == RenderBackend::OpenGL) {
    // With OpenGL there is nothing left to fall back to, so a failure ends the program.
    if (!createOpenGL()) qFatal("Failed initializing OpenGL backend");
    return;
  }
  // Set by handleVulkanRendererFallback for the process it relaunches. The saved renderer setting
  // is not touched on this path, so the next ordinary start tries Vulkan again.
  if (qEnvironmentVariableIsSet("ROVEND_FORCE_VULKAN_FALLBACK")) {
    QString reason = qEnvironmentVariable("ROVEND_FORCE_VULKAN_FALLBACK_REASON");
    if (reason.isEmpty()) reason = QStringLiteral("Forced Vulkan fallback for testing");
    takeStartupFallback(reason);
    return;
  }
  // A mark still set means that an earlier start wrote it below and reached neither
  // confirmVulkanStartup's update nor a fallback. The setting itself then changes to OpenGL, and
  // takeStartupFallback writes it out with its Sync.
  if (settings_ && settings_->GetVulkanStartupPending()) {
    settings_->SetRenderBackend(RenderBackend::OpenGL);
    takeStartupFallback(
        tr("rovend-ng closed while starting Vulkan last time, so it now uses OpenGL. You can switch back under "
           "Settings > Video > Renderer Backend."));
    return;
  }
  if (settings_) {
    settings_->SetVulkanStartupPending(true);
    // Written out before the driver is touched: if the process dies inside createVulkan, the mark
    // is what tells the next start.
    settings_->Sync();
  }
  QString reason;
  if (!createVulkan(&reason)) takeStartupFallback(reason);
}

// On failure this sets the reason and leaves what it has already built in gpu_, where
// takeStartupFallback destroys the device and the instance.
bool QmlMainWindow::createVulkan(QString* reason) {
  const char* extensions[] = {"VK_KHR_xcb_surface", "VK_KHR_surface"};
  const char* optional_extensions[] = {"VK_EXT_hdr_metadata"};
  pl_vk_inst_params inst_params{};
  inst_params.extensions = extensions;
  inst_params.num_extensions = 2;
  inst_params.opt_extensions = optional_extensions;
  inst_params.num_opt_extensions = 1;
  gpu_.vk_inst = pl_vk_inst_create(gpu_.log, &inst_params);
  if (!gpu_.vk_inst) {
    *reason = QStringLiteral("Failed to create Vulkan instance");
    return false;
  }
  const auto gipa = gpu_.vk_inst->get_proc_addr;
  const VkInstance instance = gpu_.vk_inst->instance;
  struct Symbol {
    const char* name;
    PFN_vkVoidFunction* out;
  };
  PFN_vkVoidFunction get_device, destroy_surface, families, props2;
  const Symbol symbols[] = {{"vkGetDeviceProcAddr", &get_device},
                            {"vkCreateXcbSurfaceKHR", &gpu_.create_surface},
                            {"vkDestroySurfaceKHR", &destroy_surface},
                            {"vkGetPhysicalDeviceQueueFamilyProperties", &families},
                            {"vkGetPhysicalDeviceProperties2", &props2}};
  // The first symbol that does not resolve ends the start-up, with its name in the reason.
  // vkCreateXcbSurfaceKHR needs its extension enabled on the instance, which is why that one is in
  // the required list.
  for (const Symbol& s : symbols) {
    *s.out = gipa(instance, s.name);
    if (!*s.out) {
      *reason = QStringLiteral("Failed to resolve Vulkan symbol %1").arg(QString::fromLatin1(s.name));
      return false;
    }
  }
  gpu_.get_device_proc_addr = reinterpret_cast<PFN_vkGetDeviceProcAddr>(get_device);
  gpu_.destroy_surface = reinterpret_cast<PFN_vkDestroySurfaceKHR>(destroy_surface);
  gpu_.queue_family_properties = reinterpret_cast<PFN_vkGetPhysicalDeviceQueueFamilyProperties>(families);
  gpu_.properties2 = reinterpret_cast<PFN_vkGetPhysicalDeviceProperties2>(props2);

  const char* device_extensions[] = {"VK_KHR_video_queue", "VK_KHR_video_decode_queue", "VK_KHR_video_decode_h264",
                                     "VK_KHR_video_decode_h265"};
  pl_vulkan_params params = pl_vulkan_default_params;
  params.instance = instance;
  params.get_proc_addr = gipa;
  // A Vulkan driver that runs on the processor is accepted as well.
  params.allow_software = true;
  params.async_transfer = true;
  params.async_compute = true;
  params.queue_count = 1;
  // Optional, so a device without video decoding still renders.
  params.opt_extensions = device_extensions;
  params.num_opt_extensions = 4;
  // 4.208 takes no extra queue family: the decode family is found below and handed to FFmpeg by index.
  gpu_.vk = pl_vulkan_create(gpu_.log, &params);
  if (!gpu_.vk) {
    *reason = QStringLiteral("Failed to create Vulkan device");
    return false;
  }
  gpu_.wait_semaphores =
      reinterpret_cast<PFN_vkWaitSemaphores>(gpu_.get_device_proc_addr(gpu_.vk->device, "vkWaitSemaphores"));
  if (!gpu_.wait_semaphores) {
    *reason = QStringLiteral("Failed to resolve Vulkan symbol %1").arg(QStringLiteral("vkWaitSemaphores"));
    return false;
  }
  uint32_t count = 0;
  gpu_.queue_family_properties(gpu_.vk->phys_device, &count, nullptr);
  std::vector<VkQueueFamilyProperties> list(count);
  gpu_.queue_family_properties(gpu_.vk->phys_device, &count, list.data());
  // The first family with the decode bit wins: in a list of graphics, compute and decode the index
  // is 2. If none has it, decode_queue_family keeps its earlier value, and vulkanHwDeviceCtx takes
  // a negative one as no decoding.
  for (uint32_t i = 0; i < count; ++i) {
    if (list[i].queueFlags & VK_QUEUE_VIDEO_DECODE_BIT_KHR) {
      gpu_.decode_queue_family = static_cast<int>(i);
      break;
    }
  }
  VkPhysicalDeviceProperties2 props{};
  props.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2;
  gpu_.driver_properties = {};
  gpu_.driver_properties.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DRIVER_PROPERTIES;
  // Chained, so that one query fills both the device and the driver properties; the driver
  // recognises each structure by its sType.
  props.pNext = &gpu_.driver_properties;
  gpu_.properties2(gpu_.vk->phys_device, &props);
  gpu_.driver_properties.pNext = nullptr;
  gpu_.device_properties = props.properties;
  // Any other vendor leaves both flags unset. amd_card is also a condition of
  // refuses_vulkan_decode.
  if (gpu_.device_properties.vendorID == 0x1002) {
    gpu_.amd_card = true;
    qCInfo(rovendGui) << "Using amd graphics card";
  } else if (gpu_.device_properties.vendorID == 0x10DE) {
    gpu_.nvidia_card = true;
    qCInfo(rovendGui) << "Using nvidia graphics card";
  }
  gpu_.qvk_instance = new QVulkanInstance();
  // Given before create(), this makes Qt adopt libplacebo's instance instead of making one. Qt
  // does not own an adopted instance, so it stays libplacebo's to destroy.
  gpu_.qvk_instance->setVkInstance(instance);
  if (!gpu_.qvk_instance->create()) {
    delete gpu_.qvk_instance;
    gpu_.qvk_instance = nullptr;
    *reason = QStringLiteral("Failed to create QVulkanInstance");
    return false;
  }
  setVulkanInstance(gpu_.qvk_instance);
  return true;
}

void QmlMainWindow::takeStartupFallback(const QString& reason) {
  qCWarning(rovendGui) << "Vulkan renderer initialization failed, falling back to OpenGL:" << reason;
  renderer_fallback_reason_ = reason;
  if (settings_) {
    // A failure handled here must not look like a crash at the next start, so the mark is cleared
    // before OpenGL is tried.
    settings_->SetVulkanStartupPending(false);
    settings_->Sync();
  }
  // The device goes before the instance it was made from. Both calls also set their pointer to
  // null.
  if (gpu_.vk) pl_vulkan_destroy(&gpu_.vk);
  if (gpu_.vk_inst) pl_vk_inst_destroy(&gpu_.vk_inst);
  gpu_.create_surface = nullptr;
  gpu_.destroy_surface = nullptr;
  render_backend_ = RenderBackend::OpenGL;
  // Must come before createOpenGL, which may create the platform window: the surface type is read
  // at that moment.
  setSurfaceType(QSurface::OpenGLSurface);
  if (!createOpenGL()) qFatal("Failed initializing OpenGL backend");
}

bool QmlMainWindow::createOpenGL() {
  // Without settings, vsync is off.
  const bool vsync = settings_ && settings_->GetVSyncEnabled();
  QSurfaceFormat format = QSurfaceFormat::defaultFormat();
  format.setRenderableType(QSurfaceFormat::OpenGL);
  format.setAlphaBufferSize(8);
  format.setDepthBufferSize(24);
  format.setStencilBufferSize(8);
  format.setSwapInterval(vsync ? 1 : 0);
  targets_.vsync_enabled = vsync;
  gpu_.gl_context = new QOpenGLContext();
  gpu_.gl_context->setFormat(format);
  // Sharing takes effect when the context is created, so it is set before create().
  if (QOpenGLContext* share = QOpenGLContext::globalShareContext()) gpu_.gl_context->setShareContext(share);
  if (!gpu_.gl_context->create()) {
    qCWarning(rovendGui) << "Failed to create QOpenGLContext";
    return false;
  }
  // The window and the offscreen surface take the format the context was really given, which may
  // differ from the one requested; a mismatch could keep the context from being made current on
  // them.
  setFormat(gpu_.gl_context->format());
  gpu_.offscreen_surface = new QOffscreenSurface();
  gpu_.offscreen_surface->setFormat(gpu_.gl_context->format());
  gpu_.offscreen_surface->create();
  if (!gpu_.offscreen_surface->isValid()) {
    qCWarning(rovendGui) << "Failed to create OpenGL offscreen surface";
    return false;
  }
  // The platform window is created after setFormat, as it takes its format on creation.
  if (!handle()) create();
  if (!makeOpenGLContextCurrent()) {
    qCWarning(rovendGui) << "Failed to make QOpenGLContext current";
    return false;
  }
  // glGetString needs a current context, hence its place after makeOpenGLContextCurrent.
  const GpuVendor vendor = detect_gl_vendor(
      QString::fromLatin1(reinterpret_cast<const char*>(gpu_.gl_context->functions()->glGetString(GL_VENDOR))));
  if (vendor.nvidia) {
    setProperty("_rovend_detected_nvidia", true);
    qCInfo(rovendGui) << "Using nvidia graphics card";
  } else if (vendor.amd) {
    setProperty("_rovend_detected_amd", true);
    qCInfo(rovendGui) << "Using amd graphics card";
  }
  // Read back from the window's properties, so a property set on the window before this point
  // counts too.
  gpu_.amd_card = property("_rovend_detected_amd").toBool();
  gpu_.nvidia_card = property("_rovend_detected_nvidia").toBool();
  gpu_.gl = placebo_compat::create_opengl(gpu_.log, &gl_make_current, &gl_release_current, this);
  if (!gpu_.gl) {
    qCWarning(rovendGui) << "Failed to create libplacebo OpenGL backend";
    return false;
  }
  // A context can be current on one thread at a time, so it is let go here for whichever thread
  // renders next.
  doneOpenGLContextCurrent();
  return true;
}

bool QmlMainWindow::makeOpenGLContextCurrent() {
  if (!gpu_.gl_context) return false;
  // Qt lets a context be made current just on the thread it lives in, so a call from elsewhere
  // runs there and waits for the result. That thread must be processing events or the wait does
  // not end. On the same thread a blocking call would deadlock, hence the test.
  if (QThread::currentThread() != gpu_.gl_context->thread()) {
    bool ok = false;
    QMetaObject::invokeMethod(
        gpu_.gl_context, [this, &ok] { ok = makeOpenGLContextCurrent(); }, Qt::BlockingQueuedConnection);
    return ok;
  }
  QSurface* surface = nullptr;
  // A window that is not exposed is replaced by the offscreen surface, so GPU work can go on while
  // it is hidden. An exposed window with a platform handle is used directly.
  if (gpu_.offscreen_surface && !isExposed())
    surface = gpu_.offscreen_surface;
  else if (handle())
    surface = this;
  else
    surface = gpu_.offscreen_surface;
  if (!surface) return false;
  return gpu_.gl_context->makeCurrent(surface);
}

void QmlMainWindow::doneOpenGLContextCurrent() {
  if (!gpu_.gl_context) return;
  if (QThread::currentThread() != gpu_.gl_context->thread()) {
    QMetaObject::invokeMethod(
        gpu_.gl_context, [this] { gpu_.gl_context->doneCurrent(); }, Qt::BlockingQueuedConnection);
    return;
  }
  gpu_.gl_context->doneCurrent();
}

void QmlMainWindow::loadUserShaders() {
  const pl_gpu gpu = placeboGpu();
  for (int i = 0; i < 3; ++i)
    gpu_.user_shaders[i] = gpu ? load_mpv_hook(gpu, QString::fromLatin1(SpatialShaderResource(i))) : nullptr;
}

void QmlMainWindow::confirmVulkanStartup() {
  if (render_backend_ != RenderBackend::Vulkan) return;
  // The first call posts the update and later ones return at once, so calling this repeatedly
  // costs one atomic exchange.
  if (gpu_.vulkan_startup_confirm_posted.exchange(1) != 0) return;
  // The settings are changed in the posted function, not on the caller's thread. Until it has run,
  // the mark from createGpu stays set.
  postToWindow([this] {
    if (!settings_) return;
    settings_->SetVulkanStartupPending(false);
    settings_->Sync();
  });
}

AVBufferRef* QmlMainWindow::vulkanHwDeviceCtx() {
  if (render_backend_ != RenderBackend::Vulkan || !gpu_.vk) return nullptr;
  // Returned without taking a new reference: it remains the one held in gpu_.
  if (gpu_.vulkan_hw_device_ctx) return gpu_.vulkan_hw_device_ctx;
  if (gpu_.decode_queue_family < 0) return nullptr;
  if (refuses_vulkan_decode(gpu_.amd_card, gpu_.device_properties, gpu_.driver_properties)) {
    qCWarning(rovendGui).noquote()
        << "Refusing to create Vulkan decode context due to us running on a Van Gogh GPU with a broken radv version ";
    return nullptr;
  }
  // FFmpeg 5.1's Vulkan device context has no queue list and no queue locks, so it cannot share this device with
  // the renderer safely: no context is made, and the back-end picks another decoder.
  return nullptr;
}

void QmlMainWindow::handleVulkanDeviceLost(const QString& reason) {
  // The reason is used twice: in the message shown now, and in the detail that the relaunched
  // process receives as its own fallback reason.
  handleVulkanRendererFallback(
      tr("Vulkan device lost"),
      tr("The Vulkan renderer stopped responding. Rovend-ng will relaunch with OpenGL for this run only.") +
          QStringLiteral("\n\n") + tr("Reason: %1").arg(reason),
      tr("Vulkan device was lost. OpenGL is being used for this launch only. Reason: %1").arg(reason));
}

void QmlMainWindow::handleVulkanRendererFallback(const QString& title, const QString& message,
                                                 const QString& detail) {
  if (render_backend_ != RenderBackend::Vulkan) return;
  // The first failure wins. Later reports, from any thread, return here, so there is one relaunch
  // and one message.
  if (gpu_.vulkan_fallback_in_progress.exchange(1) != 0) return;
  qCCritical(rovendGui) << "Vulkan renderer fallback:" << title << detail;
  targets_.recreate_requested.store(0);
  present_.enabled.store(false);
  // The Quick scene's flags stay as they are: a pass already under way on the render thread may have begun the
  // scene's frame (its image handed to Qt Quick), and with the scene marked clean it would skip the frame's end and
  // draw the image Qt still holds. The fallback flag set above keeps every later pass from starting.
  if (grid_.deferred_pacer) grid_.deferred_pacer->cancelWake();
  if (grid_.buffered_pacer) grid_.buffered_pacer->cancelWake();
  // The strings are captured by value, as the function may run after the caller has returned.
  postToWindow([this, title, message, detail] {
    if (backend_) {
      backend_->showSessionError(title, message);
      backend_->stopSession(false);
    }
    QStringList arguments = QCoreApplication::arguments();
    // The first argument is the program itself, which start_detached gets separately; left in, it
    // would reach the new process as an extra argument.
    if (!arguments.isEmpty()) arguments.removeFirst();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Set in a copy of the environment given to the new process, so the choice of OpenGL lasts for
    // that run and is not saved.
    environment.insert(QStringLiteral("ROVEND_FORCE_VULKAN_FALLBACK"), QStringLiteral("1"));
    environment.insert(QStringLiteral("ROVEND_FORCE_VULKAN_FALLBACK_REASON"), detail);
    if (!ports_.start_detached(QCoreApplication::applicationFilePath(), arguments, environment))
      qCCritical(rovendGui) << "Failed to relaunch with OpenGL after Vulkan renderer failure";
    // Quitting waits for the next turn of the event loop, so this function finishes first. It
    // happens even when the relaunch failed, as Vulkan rendering has already been stopped.
    QTimer::singleShot(0, this, [this] { ports_.quit(); });
  });
}

#include <QCursor>
#include <QQuickItem>
#include <QQuickWindow>
#include <QThread>

#include <libplacebo/log.h>
#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "fixture.h"
#include "qmlmainwindow/gpu.h"

namespace window_test {
namespace {

bool near(std::uint32_t a, std::uint32_t b, int tolerance = 3) {
  for (int shift = 0; shift < 24; shift += 8) {
    const int d = static_cast<int>((a >> shift) & 0xff) - static_cast<int>((b >> shift) & 0xff);
    if (d > tolerance || d < -tolerance) return false;
  }
  return true;
}

// Shows the window and waits for its first submitted pass.
bool show_and_render(QmlMainWindow& w) {
  w.show();
  return pump_until([&] { return w.isExposed() && w.passCounters().passesSubmitted() > 0; });
}

// Runs `f` on the window's render thread and waits for it.
void on_render_thread(QmlMainWindow& w, const std::function<void()>& f) {
  QObject* rc = w.renderControlObject();
  if (rc->thread() == QThread::currentThread())
    f();
  else
    QMetaObject::invokeMethod(rc, f, Qt::BlockingQueuedConnection);
}

class BackendTest : public WindowTest, public ::testing::WithParamInterface<RenderBackend> {};

// The test pass's colour reaches the X window and the QML target holds Main.qml's rectangle over a transparent scene,
// on both back-ends.
TEST_P(BackendTest, ShowsThePassColourAndTheQmlScene) {
  auto s = settings(GetParam());
  PortRecord record;
  QmlMainWindow w(s.get(), false, recording_ports(&record));
  ASSERT_EQ(w.renderBackend(), GetParam());
  w.setClearColour(0.0f, 0.5f, 1.0f);
  ASSERT_TRUE(show_and_render(w));
  const int before = w.passCounters().passesSubmitted();
  w.requestOverlayUpdate();
  ASSERT_TRUE(pump_until([&] { return w.passCounters().passesSubmitted() > before; }));
  EXPECT_TRUE(pump_until([&] { return near(window_pixel(w.winId(), 320, 200), 0x0080ff); }))
      << std::hex << window_pixel(w.winId(), 320, 200);

  const QImage target = w.grabQuickTarget();
  ASSERT_FALSE(target.isNull());
  EXPECT_EQ(target.size(), w.targets().quickTargetSize());
  const QColor inside = target.pixelColor(10, 10);
  EXPECT_EQ(inside.red(), 255);
  EXPECT_EQ(inside.green(), 0);
  EXPECT_EQ(inside.alpha(), 255);
  EXPECT_EQ(target.pixelColor(300, 200).alpha(), 0) << "the target is cleared to transparent";
}

// The QML target is rebuilt only when the pixel size changes; destroying the swapchain leaves (-1, -1) and the next
// resize builds the target again.
TEST_P(BackendTest, QmlTargetFollowsThePixelSize) {
  auto s = settings(GetParam());
  PortRecord record;
  QmlMainWindow w(s.get(), false, recording_ports(&record));
  ASSERT_TRUE(show_and_render(w));
  ASSERT_TRUE(pump_until([&] { return w.targets().quickTargetSize() == QSize(640, 360); }));
  const int rebuilds = w.targets().quickTargetRebuilds();
  w.updateSwapchain();
  on_render_thread(w, [&] { w.resizeSwapchain(); });
  EXPECT_EQ(w.targets().quickTargetRebuilds(), rebuilds);

  w.resize(600, 340);
  ASSERT_TRUE(pump_until([&] { return w.targets().quickTargetSize() == QSize(600, 340); }));
  EXPECT_GE(w.targets().quickTargetRebuilds(), rebuilds + 1);
  const int after = w.targets().quickTargetRebuilds();
  w.resize(600, 340);
  w.updateSwapchain();
  w.drainRenderThread();
  EXPECT_EQ(w.targets().quickTargetRebuilds(), after);

  on_render_thread(w, [&] { w.destroySwapchain(); });
  EXPECT_EQ(w.targets().quickTargetSize(), QSize(-1, -1));
  EXPECT_FALSE(w.targets().hasSwapchain());
  on_render_thread(w, [&] { w.resizeSwapchain(); });
  EXPECT_TRUE(w.targets().hasSwapchain());
  EXPECT_EQ(w.targets().quickTargetSize(), QSize(600, 340));
}

INSTANTIATE_TEST_SUITE_P(Backends, BackendTest, ::testing::Values(RenderBackend::Vulkan, RenderBackend::OpenGL),
                         [](const auto& info) { return info.param == RenderBackend::Vulkan ? "Vulkan" : "OpenGL"; });

using VulkanTest = WindowTest;

// vsync picks FIFO, no vsync IMMEDIATE (lavapipe offers it), each with the "[present] swapchain_create" line; toggling
// vsync on Vulkan builds a new swapchain at the next pass.
TEST_F(VulkanTest, VsyncChoosesThePresentModeAndToggleRecreates) {
  auto s = settings(RenderBackend::Vulkan, false);
  PortRecord record;
  QmlMainWindow w(s.get(), false, recording_ports(&record));
  ASSERT_TRUE(show_and_render(w));
  EXPECT_GE(MessageLog::instance().count(
                "[present] swapchain_create vsync_setting=0 requested_mode=IMMEDIATE selected_mode=IMMEDIATE "
                "swapchain_depth=1 present_vsync_enabled=0 created=1"),
            1);
  EXPECT_FALSE(w.targets().presentVsyncEnabled());

  s->SetVSyncEnabled(true);
  w.updateVSync();
  ASSERT_TRUE(pump_until([] {
    return MessageLog::instance().count("vsync_setting=1 requested_mode=FIFO selected_mode=FIFO") == 1;
  }));
  EXPECT_TRUE(w.targets().presentVsyncEnabled());
}

TEST_F(WindowTest, VsyncToggleOnOpenGLKeepsTheSwapchain) {
  auto s = settings(RenderBackend::OpenGL, false);
  PortRecord record;
  QmlMainWindow w(s.get(), false, recording_ports(&record));
  ASSERT_TRUE(show_and_render(w));
  const int rebuilds = w.targets().quickTargetRebuilds();
  const int passes = w.passCounters().passesSubmitted();
  s->SetVSyncEnabled(true);
  w.updateVSync();
  w.requestOverlayUpdate();
  ASSERT_TRUE(pump_until([&] { return w.passCounters().passesSubmitted() > passes; }));
  EXPECT_EQ(w.targets().quickTargetRebuilds(), rebuilds);
  EXPECT_TRUE(w.targets().hasSwapchain());
}

// An empty ROVEND_FORCE_VULKAN_FALLBACK still falls back, with the default reason, which the interface is shown once;
// under OpenGL the variable changes nothing.
TEST_F(WindowTest, ForcedFallback) {
  qputenv("ROVEND_FORCE_VULKAN_FALLBACK", QByteArray(""));
  {
    auto s = settings(RenderBackend::Vulkan);
    PortRecord record;
    QmlMainWindow w(s.get(), false, recording_ports(&record));
    EXPECT_EQ(w.renderBackend(), RenderBackend::OpenGL);
    EXPECT_EQ(w.runtimeRendererBackend(), 1);
    EXPECT_EQ(MessageLog::instance().count(
                  "Vulkan renderer initialization failed, falling back to OpenGL: \"Forced Vulkan fallback for testing\""),
              1);
    ASSERT_TRUE(show_and_render(w));
    EXPECT_EQ(w.rootItem()->property("fallbackReason").toString(), "Forced Vulkan fallback for testing");
    EXPECT_EQ(s->GetRenderBackend(), RenderBackend::Vulkan) << "the stored back-end stays";
    EXPECT_FALSE(s->GetVulkanStartupPending());
  }
  MessageLog::instance().clear();
  {
    auto s = settings(RenderBackend::OpenGL);
    PortRecord record;
    QmlMainWindow w(s.get(), false, recording_ports(&record));
    EXPECT_EQ(w.renderBackend(), RenderBackend::OpenGL);
    EXPECT_EQ(MessageLog::instance().count("falling back"), 0);
  }
}

// A Vulkan start stays pending until the first submitted frame; only the first submit writes the confirmation.
TEST_F(VulkanTest, StartupConfirmedOnceByTheFirstSubmit) {
  auto s = settings(RenderBackend::Vulkan);
  PortRecord record;
  QmlMainWindow w(s.get(), false, recording_ports(&record));
  EXPECT_TRUE(s->GetVulkanStartupPending());
  ASSERT_TRUE(show_and_render(w));
  ASSERT_TRUE(pump_until([&] { return !s->GetVulkanStartupPending(); }));
  s->SetVulkanStartupPending(true);
  const int passes = w.passCounters().passesSubmitted();
  w.requestOverlayUpdate();
  ASSERT_TRUE(pump_until([&] { return w.passCounters().passesSubmitted() > passes; }));
  pump_until([] { return false; }, 100);
  EXPECT_TRUE(s->GetVulkanStartupPending()) << "a later submit wrote the confirmation again";
}

// The shader cache written by one window is found by the next start.
TEST_F(VulkanTest, ShaderCacheFoundBySecondStart) {
  auto s = settings(RenderBackend::Vulkan);
  const std::string path = QmlMainWindow::shader_cache_path();
  std::filesystem::remove(path);
  {
    PortRecord record;
    QmlMainWindow w(s.get(), false, recording_ports(&record));
    EXPECT_EQ(w.gpu().shader_cache_loaded_bytes, 0u);
  }
  ASSERT_TRUE(std::filesystem::exists(path));
  PortRecord record;
  QmlMainWindow w(s.get(), false, recording_ports(&record));
  EXPECT_EQ(w.gpu().shader_cache_loaded_bytes, std::filesystem::file_size(path));
  EXPECT_GT(w.gpu().shader_cache_loaded_bytes, 0u);
}

// A lost device (here from the Qt Quick semaphore wait) tells the back-end, relaunches the program with OpenGL for
// that run and quits once; a second loss does nothing.
TEST_F(VulkanTest, DeviceLossRelaunchesOnce) {
  auto s = settings(RenderBackend::Vulkan);
  PortRecord record;
  std::atomic<VkResult> wait_result{VK_SUCCESS};
  WindowPorts ports = recording_ports(&record);
  ports.faults.semaphore_wait = [&] { return wait_result.load(); };
  QmlMainWindow w(s.get(), false, ports);
  ASSERT_TRUE(show_and_render(w));
  wait_result = VK_ERROR_DEVICE_LOST;
  w.armQuickNeedSync("test");
  w.requestOverlayUpdate();
  ASSERT_TRUE(pump_until([&] { return record.quits > 0; }));
  ASSERT_EQ(record.starts.size(), 1u);
  const auto& start = record.starts[0];
  EXPECT_EQ(start.program, QCoreApplication::applicationFilePath());
  EXPECT_EQ(start.arguments, QCoreApplication::arguments().mid(1));
  EXPECT_EQ(start.environment.value("ROVEND_FORCE_VULKAN_FALLBACK"), "1");
  EXPECT_EQ(start.environment.value("ROVEND_FORCE_VULKAN_FALLBACK_REASON"),
            "Vulkan device was lost. OpenGL is being used for this launch only. Reason: vkWaitSemaphores returned "
            "VK_ERROR_DEVICE_LOST");
  ASSERT_EQ(record.backend->errors.size(), 1);
  EXPECT_TRUE(record.backend->errors[0].startsWith("Vulkan device lost|The Vulkan renderer stopped responding."));
  EXPECT_TRUE(record.backend->errors[0].endsWith("\n\nReason: vkWaitSemaphores returned VK_ERROR_DEVICE_LOST"));
  EXPECT_EQ(record.backend->stops, QList<bool>{false});

  w.handleVulkanDeviceLost("again");
  pump_until([] { return false; }, 200);
  EXPECT_EQ(record.starts.size(), 1u);
  EXPECT_EQ(record.quits, 1);
  EXPECT_EQ(MessageLog::instance().count("Vulkan renderer fallback:"), 1);
  EXPECT_EQ(s->GetRenderBackend(), RenderBackend::Vulkan);
}

// A semaphore wait failing with another error gives the texture back, recreates the swapchain and renders again; a
// wait that times out (a hung GPU) counts as a lost device.
TEST_F(VulkanTest, SemaphoreWaitFailures) {
  auto s = settings(RenderBackend::Vulkan);
  PortRecord record;
  std::atomic<VkResult> wait_result{VK_SUCCESS};
  WindowPorts ports = recording_ports(&record);
  ports.faults.semaphore_wait = [&] { return wait_result.exchange(VK_SUCCESS); };
  QmlMainWindow w(s.get(), false, ports);
  ASSERT_TRUE(show_and_render(w));
  const int creates = MessageLog::instance().count("[present] swapchain_create");
  wait_result = VK_ERROR_OUT_OF_DEVICE_MEMORY;
  w.armQuickNeedSync("test");
  w.requestOverlayUpdate();
  ASSERT_TRUE(pump_until([&] { return MessageLog::instance().count("[present] swapchain_create") > creates; }));
  EXPECT_EQ(MessageLog::instance().count("Failed waiting for Qt Quick Vulkan semaphore result= -2"), 1);
  EXPECT_TRUE(record.starts.empty());
  const int passes = w.passCounters().passesSubmitted();
  w.requestOverlayUpdate();
  ASSERT_TRUE(pump_until([&] { return w.passCounters().passesSubmitted() > passes; }));

  wait_result = VK_TIMEOUT;
  w.armQuickNeedSync("test");
  w.requestOverlayUpdate();
  ASSERT_TRUE(pump_until([&] { return record.quits == 1; }));
  EXPECT_EQ(record.starts.size(), 1u);
}

// Surface failures count only while the window is renderable; more than 59 over more than 3 s fall back; a lost
// device at surface creation relaunches.
TEST_F(VulkanTest, SurfaceFailures) {
  auto s = settings(RenderBackend::Vulkan);
  PortRecord record;
  std::atomic<VkResult> surface_result{VK_SUCCESS};
  std::atomic<bool> inject{false};
  WindowPorts ports = recording_ports(&record);
  QmlMainWindow* window = nullptr;
  ports.faults.surface_create = [&]() -> VkResult {
    if (!inject) {
      // the driver's own surface, as without the seam
      return VK_ERROR_UNKNOWN;
    }
    return surface_result.load();
  };
  (void)window;
  QmlMainWindow w(s.get(), false, ports);
  w.show();
  ASSERT_TRUE(pump_until([&] { return w.isExposed(); }));
  surface_result = VK_ERROR_SURFACE_LOST_KHR;
  inject = true;
  auto attempt = [&] {
    on_render_thread(w, [&] {
      w.destroySwapchain();
      w.createSwapchain();
    });
  };
  // 60 failures within 3 s: no fallback yet.
  for (int i = 0; i < 60; ++i) {
    attempt();
    record.clock_us += 50000;
  }
  EXPECT_TRUE(record.starts.empty());
  EXPECT_EQ(MessageLog::instance().count("consecutive_failures= 60"), 1);
  // Hidden: the count starts again.
  w.hide();
  ASSERT_TRUE(pump_until([&] { return !w.isExposed(); }));
  attempt();
  EXPECT_GE(MessageLog::instance().count("consecutive_failures= 0 failure_duration_us= 0 surface_renderable= false"), 1);
  static_cast<QWindow&>(w).show();  // shown again: the interface is already built
  ASSERT_TRUE(pump_until([&] { return w.isExposed(); }));
  for (int i = 0; i < 61; ++i) {
    attempt();
    record.clock_us += 51000;
  }
  ASSERT_TRUE(pump_until([&] { return record.quits == 1; }));
  ASSERT_EQ(record.starts.size(), 1u);
  EXPECT_EQ(record.starts[0].environment.value("ROVEND_FORCE_VULKAN_FALLBACK_REASON"),
            "Vulkan surface creation failed repeatedly while the window was visible. OpenGL is being used for this "
            "launch only.");
  EXPECT_EQ(record.backend->errors.value(0).section('|', 0, 0), "Vulkan renderer stalled");
}

TEST_F(VulkanTest, SurfaceDeviceLossRelaunches) {
  auto s = settings(RenderBackend::Vulkan);
  PortRecord record;
  WindowPorts ports = recording_ports(&record);
  ports.faults.surface_create = [] { return VK_ERROR_DEVICE_LOST; };
  QmlMainWindow w(s.get(), false, ports);
  w.show();
  ASSERT_TRUE(pump_until([&] { return record.quits == 1; }));
  EXPECT_GE(MessageLog::instance().count("Failed to create VkSurfaceKHR result= -4"), 1);
  EXPECT_EQ(record.starts.size(), 1u);
  EXPECT_EQ(record.starts.at(0).environment.value("ROVEND_FORCE_VULKAN_FALLBACK_REASON"),
            "Vulkan device was lost. OpenGL is being used for this launch only. Reason: vkCreateSurfaceKHR returned "
            "VK_ERROR_DEVICE_LOST");
}

// drainRenderThread returns only once the render thread has run what was queued before it.
TEST_F(VulkanTest, DrainRenderThreadEmptiesTheQueue) {
  auto s = settings(RenderBackend::Vulkan);
  PortRecord record;
  QmlMainWindow w(s.get(), false, recording_ports(&record));
  std::atomic<int> done{0};
  for (int i = 0; i < 5; ++i)
    QMetaObject::invokeMethod(w.renderControlObject(), [&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      done.fetch_add(1);
    });
  w.drainRenderThread();
  EXPECT_EQ(done.load(), 5);
}

// The start-up reveal: an old visibility token does nothing; with the input grabbed the cursor stays shown.
TEST_F(WindowTest, StartupReveal) {
  auto s = settings(RenderBackend::OpenGL);
  PortRecord record;
  QmlMainWindow w(s.get(), false, recording_ports(&record));
  ASSERT_TRUE(show_and_render(w));
  FakeSession session;
  record.backend->attach(&session);
  const auto token = w.visibilityToken();
  w.noteVideoFrameReady();
  w.noteVideoRevealRequested();
  w.completeStartupVideoVisibility(token - 1);
  EXPECT_FALSE(w.hasVideo());

  w.setInputGrabCount(1);
  int changes = 0;
  QObject::connect(&w, &QmlMainWindow::hasVideoChanged, [&] { ++changes; });
  w.completeStartupVideoVisibility(token);
  EXPECT_TRUE(w.hasVideo());
  EXPECT_EQ(changes, 1);
  EXPECT_NE(w.cursor().shape(), Qt::BlankCursor);

  record.backend->attach(nullptr);  // detach: the video is hidden again
  EXPECT_FALSE(w.hasVideo());
  record.backend->attach(&session);
  w.setInputGrabCount(0);
  w.noteVideoFrameReady();
  w.noteVideoRevealRequested();
  w.completeStartupVideoVisibility(w.visibilityToken());
  EXPECT_EQ(w.cursor().shape(), Qt::BlankCursor);
}

// libplacebo's levels in "rovend.gui", and the 3 s quiet window of verbose debug output on an injected clock.
std::int64_t g_fake_now = 0;
TEST(PlaceboLog, LevelsAndQuietWindow) {
  struct Case {
    pl_log_level level;
    QtMsgType type;
  };
  const Case cases[] = {{PL_LOG_FATAL, QtCriticalMsg}, {PL_LOG_ERR, QtCriticalMsg}, {PL_LOG_WARN, QtWarningMsg},
                        {PL_LOG_INFO, QtDebugMsg},     {PL_LOG_DEBUG, QtDebugMsg},  {PL_LOG_TRACE, QtDebugMsg},
                        {PL_LOG_NONE, QtDebugMsg}};
  QLoggingCategory::setFilterRules("rovend.gui.debug=true");
  qInstallMessageHandler(&capture_messages);
  qputenv("ROVEND_VERBOSE_LOG_NOISE", QByteArray(""));
  for (const Case& c : cases) {
    MessageLog::instance().clear();
    placebo_log_cb(nullptr, c.level, "hello");
    const auto lines = MessageLog::instance().lines();
    ASSERT_EQ(lines.size(), 1u) << c.level;
    EXPECT_EQ(lines[0].first, c.type) << c.level;
    EXPECT_EQ(lines[0].second, "[libplacebo] hello");
  }
  MessageLog::instance().clear();
  placebo_log_cb(nullptr, static_cast<pl_log_level>(7), "beyond trace");
  EXPECT_TRUE(MessageLog::instance().lines().empty());

  qputenv("ROVEND_VERBOSE_LOG_NOISE", QByteArray("1"));
  QmlMainWindow::setPlaceboLogClock([] { return g_fake_now; });
  g_fake_now = 10000000;
  QmlMainWindow::armVerbosePlaceboQuietWindow();
  g_fake_now += 2999999;
  placebo_log_cb(nullptr, PL_LOG_DEBUG, "quiet");
  placebo_log_cb(nullptr, PL_LOG_WARN, "warnings pass");
  g_fake_now += 1;
  placebo_log_cb(nullptr, PL_LOG_TRACE, "heard");
  const auto lines = MessageLog::instance().lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].second, "[libplacebo] warnings pass");
  EXPECT_EQ(lines[1].second, "[libplacebo] heard");
  EXPECT_EQ(lines[1].first, QtDebugMsg);
  qputenv("ROVEND_VERBOSE_LOG_NOISE", QByteArray(""));
  QmlMainWindow::setPlaceboLogClock(nullptr);
  QLoggingCategory::setFilterRules(QString());
}

// Vendor strings: NVIDIA first; AMD by "amd", the word "ati" or "advanced micro devices".
TEST(GlVendor, Detection) {
  struct Case {
    const char* vendor;
    bool amd, nvidia;
  };
  const Case cases[] = {{"NVIDIA Corporation", false, true},
                        {"AMD", true, false},
                        {"ATI Technologies Inc.", true, false},
                        {"Advanced Micro Devices, Inc.", true, false},
                        {"Mesa/X.org", false, false},
                        {"Intel Corporation", false, false}};
  for (const Case& c : cases) {
    const GpuVendor v = detect_gl_vendor(c.vendor);
    EXPECT_EQ(v.amd, c.amd) << c.vendor;
    EXPECT_EQ(v.nvidia, c.nvidia) << c.vendor;
  }
}

// The Van Gogh rule of the Vulkan decode context, on made-up device properties.
TEST(VulkanDecode, VanGoghRule) {
  struct Case {
    bool amd;
    uint32_t device;
    VkDriverId driver;
    uint32_t version;
    bool refused;
  };
  const Case cases[] = {{true, 0x163F, VK_DRIVER_ID_MESA_RADV, 0x06001FFF, true},
                        {true, 0x1435, VK_DRIVER_ID_MESA_RADV, VK_MAKE_VERSION(23, 3, 1), true},
                        {true, 0x163F, VK_DRIVER_ID_MESA_RADV, 0x06002000, false},
                        {true, 0x163F, VK_DRIVER_ID_AMD_PROPRIETARY, 0x06001FFF, false},
                        {true, 0x1681, VK_DRIVER_ID_MESA_RADV, 0x06001FFF, false},
                        {false, 0x163F, VK_DRIVER_ID_MESA_RADV, 0x06001FFF, false}};
  for (const Case& c : cases) {
    VkPhysicalDeviceProperties device{};
    device.deviceID = c.device;
    device.driverVersion = c.version;
    VkPhysicalDeviceDriverProperties driver{};
    driver.driverID = c.driver;
    EXPECT_EQ(refuses_vulkan_decode(c.amd, device, driver), c.refused) << std::hex << c.device << " " << c.version;
  }
}

// lavapipe has no video-decode queue family: no FFmpeg Vulkan context, and the window still renders with Vulkan.
// OpenGL never has one.
TEST_F(VulkanTest, NoDecodeFamilyNoDecodeContext) {
  for (const RenderBackend backend : {RenderBackend::Vulkan, RenderBackend::OpenGL}) {
    auto s = settings(backend);
    PortRecord record;
    QmlMainWindow w(s.get(), false, recording_ports(&record));
    EXPECT_EQ(w.vulkanHwDeviceCtx(), nullptr);
    EXPECT_EQ(w.renderBackend(), backend);
    EXPECT_TRUE(show_and_render(w));
  }
}

}  // namespace
}  // namespace window_test

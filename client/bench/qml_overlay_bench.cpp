// One QML overlay frame of the client window on lavapipe at 640x360: the QML target held from libplacebo (the
// timeline semaphore signalled), the host wait, Qt Quick's frame, the target released, all on the window's render
// thread; beside Qt Quick alone rendering the same scene into a target of its own on the same Vulkan device, on a
// thread of its own. The program starts its own Xvfb (the window needs an X window for its surface).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickGraphicsDevice>
#include <QQuickItem>
#include <QQuickRenderControl>
#include <QQuickRenderTarget>
#include <QQuickWindow>
#include <QSettings>
#include <QThread>
#include <QVulkanInstance>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "private_display.h"
#include "placebo/compat.h"
#include "qmlmainwindow/qmlmainwindow.h"
#include "settings/settings.h"

namespace {

using bench_display::start_xvfb;
using bench_display::stop_xvfb;
using bench_display::pump_until;




// The peer's raw pointers have no owner but tear_down, which deletes them by hand once their
// thread has ended.
struct World {
  std::filesystem::path root;
  std::unique_ptr<Settings> settings;
  std::unique_ptr<QmlMainWindow> window;
  // The peer: Qt Quick alone on the same device, into an image it keeps.
  QThread peer_thread;
  QQuickRenderControl* peer_control = nullptr;
  QQuickWindow* peer_window = nullptr;
  QQmlEngine* peer_engine = nullptr;
  QQuickItem* peer_root = nullptr;
  pl_tex peer_texture = nullptr;
  VkSemaphore peer_semaphore = VK_NULL_HANDLE;
};
World* g_world = nullptr;

// The control lives on the window's render thread, so it doubles as the context object that sends
// a lambda there. A blocking call through it must come from another thread, or it would wait for
// itself.
QQuickRenderControl* window_control() {
  return static_cast<QQuickRenderControl*>(g_world->window->renderControlObject());
}

// Nothing is polished or synchronised per frame: set_up did that once, so the same scene is drawn
// again each time. The time includes the round trip to the render thread, which BM_QuickOwnTarget
// pays as well.
void BM_WindowOverlayFrame(benchmark::State& state) {
  QmlMainWindow* w = g_world->window.get();
  QQuickRenderControl* rc = window_control();
  for (auto _ : state) {
    QMetaObject::invokeMethod(
        rc,
        [w, rc] {
          w->beginFrame();
          rc->render();
          w->endFrame();
        },
        Qt::BlockingQueuedConnection);
  }
}
// The work runs on another thread while this one waits, so wall time is the figure that counts,
// not this thread's CPU time.
BENCHMARK(BM_WindowOverlayFrame)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(3.0);

// The peer's texture was held once in set_up, so no hold or release is part of this frame.
void BM_QuickOwnTarget(benchmark::State& state) {
  QQuickRenderControl* rc = g_world->peer_control;
  for (auto _ : state) {
    QMetaObject::invokeMethod(
        rc,
        [rc] {
          rc->beginFrame();
          rc->render();
          rc->endFrame();
        },
        Qt::BlockingQueuedConnection);
  }
}
BENCHMARK(BM_QuickOwnTarget)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(3.0);

bool set_up(World& world) {
  // mkdtemp writes the chosen name over the X's, so it needs a mutable string. Settings is created
  // after the paths below are set, so that it finds them.
  std::string tmpl = (std::filesystem::temp_directory_path() / "rovend-bench-XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) return false;
  world.root = tmpl;
  setenv("XDG_CONFIG_HOME", (world.root / "config").c_str(), 1);
  setenv("XDG_DATA_HOME", (world.root / "data").c_str(), 1);
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                     QString::fromStdString((world.root / "config").string()));
  world.settings = std::make_unique<Settings>();
  world.settings->SetRenderBackend(RenderBackend::Vulkan);
  world.settings->SetGeometry(QRect(0, 0, 640, 360));
  WindowPorts ports;
  ports.main_qml = QUrl("qrc:/overlay_scene.qml");
  world.window = std::make_unique<QmlMainWindow>(world.settings.get(), false, ports);
  QmlMainWindow* w = world.window.get();
  // The peer is built from this window's Vulkan device, so any other backend ends the set-up here.
  if (w->renderBackend() != RenderBackend::Vulkan) return false;
  w->show();
  if (!pump_until(
          [&] { return w->passCounters().passesSubmitted() > 0 && w->targets().quickTargetSize() == QSize(640, 360); }))
    return false;
  // An empty task works as a barrier: when it returns, the render thread has finished what was
  // queued before it.
  QMetaObject::invokeMethod(window_control(), [] {}, Qt::BlockingQueuedConnection);

  // The peer's target: a texture of the same format, handed to Qt Quick once and for good.
  const pl_gpu gpu = w->placeboGpu();
  const pl_vulkan vk = pl_vulkan_get(gpu);
  pl_tex_params params{};
  params.w = 640;
  params.h = 360;
  // Four components of 8 bits each, in a format that can be rendered to.
  params.format = pl_find_fmt(gpu, PL_FMT_UNORM, 4, 8, 8, PL_FMT_CAP_RENDERABLE);
  params.sampleable = true;
  params.renderable = true;
  world.peer_texture = pl_tex_create(gpu, &params);
  VkFormat format = VK_FORMAT_UNDEFINED;
  const VkImage image = pl_vulkan_unwrap(gpu, world.peer_texture, &format, nullptr);
  auto gdpa = reinterpret_cast<PFN_vkGetDeviceProcAddr>(
      w->vulkanInstance()->getInstanceProcAddr("vkGetDeviceProcAddr"));
  world.peer_semaphore = placebo_compat::create_timeline_semaphore(vk, gdpa);
  placebo_compat::hold_for_rendering(gpu, world.peer_texture, world.peer_semaphore, 1);
  // Qt Quick is given the image but not the semaphore, so the hold has to be complete on the GPU
  // before its first frame.
  pl_gpu_finish(gpu);

  world.peer_control = new QQuickRenderControl();
  world.peer_window = new QQuickWindow(world.peer_control);
  world.peer_window->setVulkanInstance(w->vulkanInstance());
  // Device and instance must be set before initialize(), or Qt Quick would create a Vulkan device
  // of its own, on which this image could not be used.
  world.peer_window->setGraphicsDevice(QQuickGraphicsDevice::fromDeviceObjects(
      vk->phys_device, vk->device, static_cast<int>(vk->queue_graphics.index), 0));
  world.peer_window->setColor(QColor(0, 0, 0, 0));
  world.peer_window->resize(640, 360);
  world.peer_engine = new QQmlEngine();
  QQmlComponent component(world.peer_engine, QUrl("qrc:/overlay_scene.qml"));
  // Passing the parent as an initial property puts the item into the window's scene before its
  // bindings are first evaluated. A load error gives null.
  world.peer_root = qobject_cast<QQuickItem*>(component.createWithInitialProperties(
      {{"parent", QVariant::fromValue(world.peer_window->contentItem())}}));
  if (!world.peer_root) return false;
  world.peer_root->setSize(QSizeF(640, 360));
  world.peer_thread.start();
  // prepareThread and moveToThread belong on this thread and before initialize(), which then runs
  // on the peer's thread.
  world.peer_control->prepareThread(&world.peer_thread);
  world.peer_control->moveToThread(&world.peer_thread);
  bool ok = false;
  QQuickRenderControl* rc = world.peer_control;
  QQuickWindow* qw = world.peer_window;
  // Polishing belongs to the thread that owns the items. The sync below reads those items from the
  // peer's thread, which is sound because the blocking call keeps this thread still; that also
  // keeps `ok` alive for the lambda.
  world.peer_control->polishItems();
  QMetaObject::invokeMethod(
      rc,
      [&ok, rc, qw, image, format] {
        ok = rc->initialize();
        qw->setRenderTarget(QQuickRenderTarget::fromVulkanImage(image, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, format,
                                                                QSize(640, 360), 1));
        rc->beginFrame();
        rc->sync();
        rc->render();
        rc->endFrame();
      },
      Qt::BlockingQueuedConnection);
  // The window's scene is synchronised the same way, once, before the frames are measured.
  QmlMainWindow* window = w;
  QQuickRenderControl* wrc = window_control();
  wrc->polishItems();
  QMetaObject::invokeMethod(wrc, [window] { window->sync(); window->endFrame(); }, Qt::BlockingQueuedConnection);
  return ok;
}

void tear_down(World& world) {
  QQuickRenderControl* rc = world.peer_control;
  // The scene graph's resources have to be released on the thread that initialised them, so this
  // comes before the thread is told to quit.
  if (rc) QMetaObject::invokeMethod(rc, [rc] { rc->invalidate(); }, Qt::BlockingQueuedConnection);
  world.peer_thread.quit();
  world.peer_thread.wait();
  // The window is the item's visual parent, not its owner, so the item is deleted separately. The
  // engine that created it goes last.
  delete world.peer_root;
  delete world.peer_window;
  delete rc;
  delete world.peer_engine;
  if (world.window) {
    const pl_gpu gpu = world.window->placeboGpu();
    // libplacebo may use a held texture again only after its release, so that precedes the
    // destroy. Texture and semaphore belong to the window's device and must go before the window
    // does.
    placebo_compat::release_after_rendering(gpu, world.peer_texture);
    pl_tex_destroy(gpu, &world.peer_texture);
    auto gdpa = reinterpret_cast<PFN_vkGetDeviceProcAddr>(
        world.window->vulkanInstance()->getInstanceProcAddr("vkGetDeviceProcAddr"));
    placebo_compat::destroy_timeline_semaphore(pl_vulkan_get(gpu), gdpa, world.peer_semaphore);
  }
  world.window.reset();
  world.settings.reset();
  std::error_code ec;
  std::filesystem::remove_all(world.root, ec);
}

}  // namespace

int main(int argc, char** argv) {
  if (!start_xvfb()) {
    std::fprintf(stderr, "Xvfb did not start\n");
    return 1;
  }
  setenv("VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 1);
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  QLoggingCategory::setFilterRules("rovend.gui.info=false");
  QCoreApplication::setOrganizationName("Rovend");
  QCoreApplication::setApplicationName("Rovend");
  int qt_argc = 1;
  QGuiApplication app(qt_argc, argv);
  // Declared after `app`, so the world and its QThread are destroyed while the application object
  // still exists.
  World world;
  g_world = &world;
  int rc = 1;
  if (set_up(world)) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    rc = 0;
  } else {
    std::fprintf(stderr, "set-up failed\n");
  }
  // Runs after a failed set-up too, and before the X server stops, since the window is still
  // connected to it.
  tear_down(world);
  stop_xvfb();
  return rc;
}

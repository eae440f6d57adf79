// The window as a whole: construction and start-up, showing the interface, sessions attached and detached, the
// profile switch, the property setters and the destructor.
extern "C" {
#include <libavutil/frame.h>
}

#include "qmlmainwindow/gpu.h"
#include "qmlmainwindow/qmlmainwindow.h"
#include "qmlmainwindow/passchoices.h"
#include "qmlmainwindow/threadcalls.h"

#include <QApplication>

#include "qmlmainwindow/statsoverlay.h"

#include <QCoreApplication>
#include <QCursor>
#include <QExposeEvent>
#include <QMetaProperty>
#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QPointer>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickGraphicsDevice>
#include <QQuickImageProvider>
#include <QQuickItem>
#include <QQuickRenderTarget>
#include <QQuickWindow>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QVulkanInstance>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>
#include <utility>

#include "placebo/compat.h"
#include "placebo/libav.h"
#include "qmlmainwindow/advice.h"
#include "rovend/session.h"
#include "rovend/time.h"
#include "settings/settings.h"

// Tells Qt Quick which on-screen window stands behind the offscreen `quick_window_`.
QWindow* RenderControl::renderWindow(QPoint*) { return window_; }

namespace {

bool is_gamescope() { return qEnvironmentVariable("XDG_CURRENT_DESKTOP") == QLatin1String("gamescope"); }

// Fills only the ports left empty, so a caller can replace one and keep the rest. The back-end and
// image provider makers may stay null; `init` checks them before use.
WindowPorts with_defaults(WindowPorts ports) {
  if (!ports.clock) ports.clock = [] { return static_cast<std::int64_t>(rovend_time_now_monotonic_us()); };
  if (!ports.start_detached) {
    ports.start_detached = [](const QString& program, const QStringList& arguments, const QProcessEnvironment& env) {
      QProcess process;
      process.setProgram(program);
      process.setArguments(arguments);
      process.setProcessEnvironment(env);
      return process.startDetached();
    };
  }
  if (!ports.quit) ports.quit = [] { QCoreApplication::quit(); };
  if (!ports.sleep_us) {
    ports.sleep_us = [](std::int64_t us) {
      // Splits the µs because the nanosecond field must stay below one second: 1500000 µs becomes
      // 1 s and 500000000 ns.
      const timespec ts{static_cast<time_t>(us / 1000000), static_cast<long>(us % 1000000) * 1000};
      clock_nanosleep(CLOCK_MONOTONIC, 0, &ts, nullptr);
    };
  }
  return ports;
}

}  // namespace

QmlMainWindow::QmlMainWindow(Settings* settings, bool exit_app_on_stream_exit, WindowPorts ports)
    : QWindow(static_cast<QWindow*>(nullptr)), ports_(with_defaults(std::move(ports))) {
  // Has to come before `init`, which reads the render cell set up here.
  construct(settings);
  init(settings, exit_app_on_stream_exit);
}

QmlMainWindow::QmlMainWindow(const DirectStreamRequest& request, WindowPorts ports)
    : QWindow(static_cast<QWindow*>(nullptr)), ports_(with_defaults(std::move(ports))) {
  construct(request.settings);
  direct_stream_ = true;
  emit directStreamChanged();
  init(request.settings, false);
  exit_on_failure_ = request.exit_on_failure;
  if (backend_) {
    // Connected before `createSession`, because the back-end may report a failure from within that
    // call and the signal would otherwise be lost. For the same reason `exit_on_failure_` is set
    // above.
    connect(backend_, &WindowBackend::sessionStartFailed, this, [this](const QString& reason) {
      directStreamFailed(QStringLiteral("rovend: the stream did not start: ") + reason);
    });
    backend_->createSession(request);
  }
  if (request.fullscreen || request.zoom || request.stretch) {
    if (windowState() != Qt::WindowFullScreen) {
      // `createSession` may already have delivered the session through `onSessionChanged`, so the
      // flag to clear depends on whether one is attached by now.
      if (stream_.session_attached)
        save_stream_geometry_allowed_ = false;
      else
        save_geometry_allowed_ = false;
      setMinimumSize(geometry().size());
      was_maximized_ = windowState() == Qt::WindowMaximized;
      showFullScreen();
    }
    // Zoom wins when both flags are set. With fullscreen alone the current mode is published
    // again, which changes nothing but still emits the signal.
    setVideoMode(request.zoom ? Zoom : request.stretch ? Stretch : videoMode());
  }
  // The direct stream ends the program with its session; one that did not start (or failed) keeps its window up with
  // the reason and what to check until the user closes it, says the same on standard error, and ends with code 1.
  if (session_)
    connect(session_, &WindowSession::SessionQuit, this,
            [this, quitting = QPointer<WindowSession>(session_)](int reason, const QString& text) {
      // (a session stopped while it connected may quit with the connection's reason: that is a stop too)
      if (closing_without_asking_ || reason == ROVEND_QUIT_REASON_STOPPED ||
          reason == ROVEND_QUIT_REASON_STREAM_CONNECTION_REMOTE_SHUTDOWN) {
        // A wanted end quits without marking a failure. Once the window is closing without asking,
        // every quit reason counts as wanted.
        ports_.quit();
        return;
      }
      // (the back-end, told first, may have let the session go from the window already: the sender says it)
      const QObject* source = quitting ? quitting->StatisticsSource() : nullptr;
      const bool lost = source && source->property("connectionLost").toBool();
      directStreamFailed(StreamFailureLine(reason, text, stream_connected_, lost));
    });
}

// Only ever sets the flag. A source whose `connected` has gone back to false leaves it true, so
// the quit handler can still tell a stream that broke off from one that never connected.
void QmlMainWindow::noteStreamConnection() {
  QObject* source = session_ ? session_->StatisticsSource() : nullptr;
  if (source && source->property("connected").toBool()) stream_connected_ = true;
}

void QmlMainWindow::directStreamFailed(const QString& line) {
  stream_failed_ = true;
  // (the line can hold the address and texts the console sent: control characters are written out, never obeyed)
  QString printable;
  for (const QChar c : line) {
    const char16_t u = c.unicode();
    // Covers the control codes below 0x20 except the newline, then 0x7f and the range 0x80 to
    // 0x9f. An escape character (0x1b) is printed as the four characters \x1b, so a terminal does
    // not act on it.
    const bool control = (u < 0x20 && u != u'\n') || u == 0x7f || (u >= 0x80 && u < 0xa0);
    printable += control ? QStringLiteral("\\x%1").arg(static_cast<int>(u), 2, 16, QLatin1Char('0')) : QString(c);
  }
  std::fprintf(stderr, "%s\n", qUtf8Printable(printable));
  std::fflush(stderr);
  // After the interface has been told (its answer to the same signal, or the back-end's queued error, comes first).
  if (exit_on_failure_) QTimer::singleShot(0, this, [this] { ports_.quit(); });
}

// Asks the back-end to stop the session, then polls every 20 ms until `onSessionChanged` has
// cleared `session_` or the deadline has passed. A second call does nothing, so its deadline is
// ignored.
void QmlMainWindow::closeWithoutAsking(int deadline_ms) {
  if (std::exchange(closing_without_asking_, true)) return;
  closing_.store(true);
  if (session_ && backend_)
    backend_->stopSession(settings_ && settings_->GetDisconnectAction() == DisconnectAction::Sleep);
  QElapsedTimer clock;
  clock.start();
  auto* poll = new QTimer(this);
  poll->setInterval(20);
  const auto step = [this, poll, clock, deadline_ms] {
    if (session_ && clock.elapsed() < deadline_ms) return;
    poll->stop();
    // The window closes only when the session is gone; at the deadline the application quits with
    // the session still attached.
    if (!session_) close();
    ports_.quit();
  };
  connect(poll, &QTimer::timeout, this, step);
  poll->start();
  // The first check runs at once, so without a session the application is told to quit within this
  // call rather than 20 ms later.
  step();
}

void QmlMainWindow::construct(Settings* settings) {
  // Pulled frames travel through queued signals under this name.
  static const int frame_type = qRegisterMetaType<rovend_ffmpeg_frame_t>("RovendFfmpegFrame");
  (void)frame_type;
  settings_ = settings;
  // The cell is shared with the settings object when there is one. Without settings the window
  // makes its own, so the code that reads snapshots needs no null check.
  render_cell_ = settings ? settings->GetRenderSnapshotCell() : std::make_shared<RenderSnapshotCell>();
  // A new snapshot (a setting written, a profile switched, the window's own mode) tells QML what changed.
  render_cell_->SetListener([this](const RenderSnapshot& before, const RenderSnapshot& after) {
    if (before.video_mode != after.video_mode) emit videoModeChanged();
    if (before.zoom_factor != after.zoom_factor) emit zoomFactorChanged();
    if (before.preset != after.preset || before.frame_mixer != after.frame_mixer) presetShown();
  });
}

// Builds the window's machinery in order of dependence: GPU objects, the offscreen Qt Quick window
// on the same device, the QML engine and back-end, the render thread, then the pacers and the swap
// thread, whose callbacks use what was built before them.
void QmlMainWindow::init(Settings* settings, bool exit_app_on_stream_exit) {
  exit_app_on_stream_exit_ = exit_app_on_stream_exit;
  direct_.enabled = settings ? settings->GetDirectFrameMapping() : true;
  render_backend_ = settings ? settings->GetRenderBackend() : RenderBackend::Vulkan;
  // Qt takes the surface type when it creates the native window, so it has to be chosen before the
  // window is first shown.
  setSurfaceType(render_backend_ == RenderBackend::Vulkan ? QSurface::VulkanSurface : QSurface::OpenGLSurface);
  createGpu();
  const pl_gpu gpu = placeboGpu();
  gpu_.renderer = pl_renderer_create(gpu_.log, gpu);
  queue_.placebo = pl_queue_create(gpu);
  gpu_.shader_cache_loaded_bytes = placebo_compat::load_shader_cache(gpu_.renderer, shader_cache_path());
  if (render_backend_ == RenderBackend::Vulkan) {
    gpu_.quick_semaphore = placebo_compat::create_timeline_semaphore(gpu_.vk, gpu_.get_device_proc_addr);
    if (gpu_.quick_semaphore == VK_NULL_HANDLE) qCCritical(rovendGui) << "Failed to create quick Vulkan semaphore";
  }

  render_control_ = new RenderControl(this);
  // The default alpha buffer and the graphics API must be set before the first QQuickWindow is
  // constructed; setting them later would not affect it.
  QQuickWindow::setDefaultAlphaBuffer(true);
  QQuickWindow::setGraphicsApi(render_backend_ == RenderBackend::Vulkan ? QSGRendererInterface::Vulkan
                                                                        : QSGRendererInterface::OpenGL);
  quick_window_ = new QQuickWindow(render_control_);
  if (render_backend_ == RenderBackend::Vulkan) {
    quick_window_->setVulkanInstance(gpu_.qvk_instance);
    // Qt Quick adopts libplacebo's device and queue 0 of its graphics family instead of creating a
    // device, so both can work on the same images. Their submissions therefore share a queue and
    // must not overlap.
    quick_window_->setGraphicsDevice(QQuickGraphicsDevice::fromDeviceObjects(
        gpu_.vk->phys_device, gpu_.vk->device, static_cast<int>(gpu_.vk->queue_graphics.index), 0));
  } else {
    quick_window_->setGraphicsDevice(QQuickGraphicsDevice::fromOpenGLContext(gpu_.gl_context));
  }
  // A transparent clear colour leaves alpha 0 wherever the QML draws nothing, so a picture
  // composed beneath it can show through.
  quick_window_->setColor(QColor(0, 0, 0, 0));
  connect(quick_window_, &QQuickWindow::focusObjectChanged, this, &QmlMainWindow::focusObjectChanged);

  qml_engine_ = new QQmlEngine(this);
  if (ports_.make_svg_provider) {
    if (QQuickImageProvider* provider = ports_.make_svg_provider())
      qml_engine_->addImageProvider(QStringLiteral("svg"), provider);
  }
  if (!qml_engine_->incubationController())
    qml_engine_->setIncubationController(quick_window_->incubationController());
  connect(qml_engine_, &QQmlEngine::quit, this, &QWindow::close);

  if (ports_.make_backend) backend_ = ports_.make_backend(settings_, this);
  if (backend_) {
    connect(backend_, &WindowBackend::sessionChanged, this, &QmlMainWindow::onSessionChanged);
    connect(backend_, &WindowBackend::windowTypeUpdated, this, &QmlMainWindow::updateWindowType);
  }
  // The statistics overlay is a widget: only an application with widgets has it.
  if (qobject_cast<QApplication*>(QCoreApplication::instance())) stats_overlay_ = new StatsOverlayWidget(this, backend_);

  if (render_backend_ == RenderBackend::OpenGL) {
    // OpenGL renders on the window's own thread, which the window does not own. The flag below
    // keeps the destructor from stopping and deleting it.
    render_thread_ = thread();
    render_thread_separate_ = false;
  } else {
    render_thread_ = new QThread();
    render_thread_->setObjectName(QStringLiteral("render"));
    render_thread_->start(QThread::InheritPriority);
    render_thread_separate_ = true;
    // Qt requires `prepareThread` on the GUI thread before the control is initialised on another
    // one. After the move, calls posted to the control run on the render thread.
    render_control_->prepareThread(render_thread_);
    render_control_->moveToThread(render_thread_);
  }
  const bool force_on_vulkan = render_backend_ != RenderBackend::OpenGL;
  // A scene change means that item state must be synchronised to the scene graph before drawing. A
  // render request below needs only a redraw, so it marks the scene dirty without arming a sync.
  connect(render_control_, &QQuickRenderControl::sceneChanged, this, [this, force_on_vulkan] {
    armQuickNeedSync("sceneChanged");
    scheduleUpdate(force_on_vulkan, SceneChanged);
  });
  connect(render_control_, &QQuickRenderControl::renderRequested, this, [this, force_on_vulkan] {
    quick_.scene_dirty.store(1);
    scheduleUpdate(force_on_vulkan, RenderRequested);
  });
  if (render_backend_ == RenderBackend::OpenGL) {
    if (!makeOpenGLContextCurrent()) qFatal("Failed to make QOpenGLContext current for render control initialization");
    render_control_->initialize();
    doneOpenGLContextCurrent();
  } else {
    // Initialisation has to happen on the thread that will render, so it is posted there; the
    // OpenGL branch does it here with its context current.
    post_call(render_control_, [rc = render_control_] { rc->initialize(); });
  }

  // Both callbacks run on their pacer's thread and only post to the window, so the grid's
  // deadlines are handled on the GUI thread alone.
  grid_.buffered_pacer = new BufferedPlaybackPacerThread(ports_.clock, [this](long long fire_time) {
    postToWindow([this, fire_time] { handleBufferedPlaybackWake(fire_time); });
  });
  grid_.deferred_pacer = new DeferredPresentPacerThread(ports_.clock, [this](long long fire_time) {
    postToWindow([this, fire_time] { handleDeferredPresentWake(fire_time); });
  });
  grid_.buffered_pacer->start(QThread::InheritPriority);
  grid_.deferred_pacer->start(QThread::InheritPriority);
  present_.enabled.store(render_cell_->Get()->vulkan_deferred_swap);
  present_.thread = new DeferredSwapThread(
      [this](const DeferredSwapTask& t) {
        processDeferredSwapTask(t.submitRequestUs, t.queueDepth, t.depthLimit, t.pendingFrameWaiting,
                                t.overflowBacklog, t.targetIntervalUs, t.frameIntervalUs);
      },
      [this] {
        // Cleared before the update is posted, so that update already finds no swap in flight.
        present_.in_flight.store(0);
        postToWindow([this] { scheduleUpdate(false, hasBufferedWork() ? PendingFrame : FinalizePending); });
      });
  present_.thread->start(QThread::HighPriority);

  dropped_frames_timer_ = new QTimer(this);
  dropped_frames_timer_->setInterval(1000);
  connect(dropped_frames_timer_, &QTimer::timeout, this, [this] {
    // Takes the count and zeroes it in one step, so no drop is lost between reading and clearing.
    // The property is the number for the last second: three drops in each of two seconds emit the
    // signal once.
    const int dropped = dropped_frame_accumulator_.exchange(0);
    if (dropped != dropped_frames_) {
      dropped_frames_ = dropped;
      emit droppedFramesChanged();
    }
  });
  dropped_frames_timer_->start();

  placebo_params_dirty_.store(1);
  loadUserShaders();
  // Needs `direct_.enabled` from the start of `init`, because the frame mixer counts as active
  // only without direct mapping.
  presetShown();
  emit zoomFactorChanged();
}

void QmlMainWindow::show() {
  QQmlComponent component(qml_engine_, ports_.main_qml);
  if (!component.isReady()) {
    qCCritical(rovendGui).noquote() << "Component not ready\n" << component.errorString();
    // Queued because the event loop may not run yet, and a quit asked for before it starts would
    // have no effect.
    QMetaObject::invokeMethod(this, [this] { ports_.quit(); }, Qt::QueuedConnection);
    return;
  }
  QObject* object =
      component.createWithInitialProperties({{QStringLiteral("parent"), QVariant::fromValue(quick_window_->contentItem())}});
  root_item_ = qobject_cast<QQuickItem*>(object);
  if (!root_item_) {
    // Reached with null when creation failed, or with an object that is not a QQuickItem and would
    // otherwise leak.
    delete object;
    qCCritical(rovendGui).noquote() << "Failed to create root item\n" << component.errorString();
    QMetaObject::invokeMethod(this, [this] { ports_.quit(); }, Qt::QueuedConnection);
    return;
  }
  if (!renderer_fallback_reason_.isEmpty()) {
    // Emptied as it is read, so a later `show` does not bring the dialog up again.
    const QString reason = std::exchange(renderer_fallback_reason_, QString());
    QMetaObject::invokeMethod(root_item_, "showRendererFallbackDialog", Q_ARG(QVariant, QVariant(reason)));
  }
  if (QScreen* screen = QGuiApplication::primaryScreen()) resize(screen->availableSize());
  if (is_gamescope()) {
    fullscreenTime();
  } else {
    const QRect g = settings_ ? settings_->GetGeometry() : QRect();
    if (!g.isValid()) {
      showMaximized();
    } else {
      setGeometry(g);
      showNormal();
    }
    // Set only after the first placement. Under gamescope it is not set here, since
    // `fullscreenTime` has cleared it.
    save_geometry_allowed_ = true;
  }
}

void QmlMainWindow::setSettings(Settings* settings) {
  settings_ = settings;
  // The window keeps its cell and gives it to the new settings object, so the listener from
  // `construct` and the readers of the cell stay valid across a profile switch.
  if (settings_) settings_->SetRenderSnapshotCell(render_cell_);
  const QString profile = settings_ ? settings_->GetCurrentProfile() : QString();
  qCCritical(rovendGui) << "Current Profile: " << profile;
  QGuiApplication::setApplicationDisplayName(profile.isEmpty() ? QStringLiteral("rovend-ng")
                                                               : QStringLiteral("rovend-ng:%1").arg(profile));
  setTitle(QGuiApplication::applicationDisplayName());
}

void QmlMainWindow::setKeepVideo(bool keep) {
  keep_video_ = keep;
  emit keepVideoChanged();
}

QmlMainWindow::VideoMode QmlMainWindow::videoMode() const {
  return static_cast<VideoMode>(render_cell_->Get()->video_mode);
}

float QmlMainWindow::zoomFactor() const { return render_cell_->Get()->zoom_factor; }

QmlMainWindow::VideoPreset QmlMainWindow::videoPreset() const {
  return preset_of(*render_cell_->Get());
}

// Each setter publishes its value; the snapshot's listener emits the signal of a value that changed, and the setter
// the signal of one that did not.
void QmlMainWindow::setVideoMode(VideoMode mode) {
  const VideoMode before = videoMode();
  publishVideoMode(mode);
  if (videoMode() == before) emit videoModeChanged();
}

// Goes to the snapshot only; unlike the zoom factor and the preset, the video mode is not handed
// to the settings here.
void QmlMainWindow::publishVideoMode(VideoMode mode) {
  render_cell_->Amend([mode](RenderSnapshot& s) { s.video_mode = static_cast<int>(mode); });
}

void QmlMainWindow::setZoomFactor(float factor) {
  const float before = zoomFactor();
  if (settings_)
    settings_->SetZoomFactor(factor);
  else
    render_cell_->Amend([factor](RenderSnapshot& s) { s.zoom_factor = factor; });
  // Compares the published values, not the argument: if the settings leave the value as it was,
  // QML is still told to read it again.
  if (zoomFactor() == before) emit zoomFactorChanged();
}

void QmlMainWindow::setVideoPreset(VideoPreset preset) {
  const std::shared_ptr<const RenderSnapshot> before = render_cell_->Get();
  if (settings_)
    settings_->SetPlaceboPreset(static_cast<PlaceboPreset>(preset));
  else
    render_cell_->Amend([preset](RenderSnapshot& s) { s.preset = static_cast<PlaceboPreset>(preset); });
  const std::shared_ptr<const RenderSnapshot> after = render_cell_->Get();
  // Tests the same two fields as the listener, so a call that changes neither still reports the
  // preset once and one that changes either is not reported twice.
  if (after->preset == before->preset && after->frame_mixer == before->frame_mixer) presetShown();
}

void QmlMainWindow::presetShown() {
  const bool mixer = render_cell_->Get()->frame_mixer != FrameMixerNone;
  stream_.frame_mixer_active = (!direct_.enabled && mixer) ? 1 : 0;
  emit videoPresetChanged();
}

void QmlMainWindow::setOverlayInteractionActive(bool active) {
  if (active) {
    // Activation syncs and redraws even when repeated. Deactivation redraws only if the flag was
    // set, so repeated calls with false cost nothing.
    overlay_interaction_active_.exchange(1);
    armQuickNeedSync("overlay_interaction_active");
    scheduleUpdate(true, Unknown);
  } else if (overlay_interaction_active_.exchange(0) != 0) {
    scheduleUpdate(true, Unknown);
  }
}

void QmlMainWindow::setStatsOverlayActive(bool active) {
  // Only the signal depends on a change. A repeated activation still places, refreshes and shows
  // the overlay again.
  const bool changed = stats_overlay_active_ != active;
  stats_overlay_active_ = active;
  if (auto* overlay = static_cast<StatsOverlayWidget*>(stats_overlay_)) {
    if (active) {
      overlay->winId();  // makes the native window the transient parent is set on
      if (QWindow* handle = overlay->windowHandle()) handle->setTransientParent(this);
      updateStatsOverlayGeometry();
      overlay->refresh();
      overlay->show();
    } else {
      if (QWindow* handle = overlay->windowHandle()) handle->setTransientParent(nullptr);
      overlay->hide();
    }
  }
  if (changed) emit statsOverlayActiveChanged();
}

void QmlMainWindow::fullscreenTime() {
  if (windowState() == Qt::WindowFullScreen) return;
  if (stream_.session_attached)
    save_stream_geometry_allowed_ = false;
  else
    save_geometry_allowed_ = false;
  // The windowed size becomes the minimum size while fullscreen; `normalTime` lifts it before it
  // restores the window.
  setMinimumSize(geometry().size());
  was_maximized_ = windowState() == Qt::WindowMaximized;
  showFullScreen();
}

void QmlMainWindow::normalTime() {
  if (windowState() != Qt::WindowFullScreen) return;
  setMinimumSize(QSize(0, 0));
  if (was_maximized_) {
    was_maximized_ = false;
    showMaximized();
  } else {
    showNormal();
  }
  // Waits a second so that the moves and resizes of leaving fullscreen come before saving is
  // allowed again. The session is tested when the timer fires, so one that came or went meanwhile
  // gets the matching flag.
  QTimer::singleShot(1000, this, [this] {
    if (stream_.session_attached)
      save_stream_geometry_allowed_ = true;
    else
      save_geometry_allowed_ = true;
  });
}

void QmlMainWindow::onSessionChanged(WindowSession* session) {
  bool skip_reset = false;
  if (session) {
    // A warm-up frame already presented belongs to the stream that now attaches, so the reset that
    // would throw its state away is skipped. The mark is used up here and serves one session only.
    skip_reset = std::exchange(warmup_frame_presented_, false);
    session_ = session;
    stream_.session_attached = 1;
    visibility_token_.fetch_add(1);
    input_grab_count_ = 0;
    // Holds the input idle until all buttons are released, so a press that was meant for the
    // interface does not reach the stream.
    session_->SetInputBlock(InputBlock::kIdleUntilReleased);
    session_->SendFeedbackState();
    if (QObject* source = session_->StatisticsSource()) {
      // Looked up by name because the source is a plain QObject. A missing property gives index -1
      // and an invalid QMetaProperty, which has no notify signal, so nothing is connected.
      const int index = source->metaObject()->indexOfProperty("connected");
      const QMetaProperty property = index >= 0 ? source->metaObject()->property(index) : QMetaProperty();
      if (property.hasNotifySignal())
        connect(source, property.notifySignal(), this,
                metaObject()->method(metaObject()->indexOfSlot("noteStreamConnection()")), Qt::UniqueConnection);
      // The source may have connected before this handler was attached, in which case no change
      // signal would follow.
      noteStreamConnection();
    }
  } else {
    warmup_frame_presented_ = false;
    session_ = nullptr;
    stream_.session_attached = 0;
    visibility_token_.fetch_add(1);
    input_grab_count_ = 0;
    // Runs after the session is cleared and before the reset, so passes begun for the old stream
    // are finished when its state is thrown away.
    drainRenderThread();
  }
  if (!skip_reset) resetStreamState();
  if (session) {
    if (!stream_failure_advice_.isEmpty()) {
      stream_failure_advice_.clear();
      emit streamFailureAdviceChanged();
    }
    // Connected before the quitting handler below. Qt calls slots in the order of connection, so
    // the advice is set before the application is told to quit.
    connect(session, &WindowSession::SessionQuit, this, [this](int reason, const QString&) {
      stream_failure_advice_ = StreamFailureAdvice(reason);
      emit streamFailureAdviceChanged();
    });
    // (a session that failed, or that its console left, makes the program's exit code 1)
    if (exit_app_on_stream_exit_)
      connect(session, &WindowSession::SessionQuit, this, [this](int reason, const QString&) {
        if (reason != ROVEND_QUIT_REASON_STOPPED && reason != ROVEND_QUIT_REASON_STREAM_CONNECTION_REMOTE_SHUTDOWN)
          stream_failed_ = true;
        ports_.quit();
      });
    return;
  }
  {
    base::MutexLock lock(requests_.mutex);
    requests_.render_scheduled = false;
    requests_.render_pending = false;
    requests_.cycle_pending_count = 0;
  }
  requests_.update_scheduled.store(0);
  // Arms a sync and marks the scene dirty, so the update at the end of this method draws the
  // interface anew instead of leaving the stream's last picture.
  armQuickNeedSync("session_disconnected");
  quick_.scene_dirty.store(1);
  save_stream_geometry_allowed_ = false;
  grid_.stream_frame_interval_ms = 1000.0 / 60.0;
  stream_.frame_interval_ms.store(grid_.stream_frame_interval_ms);
  if (!is_gamescope()) {
    const QRect g = settings_ ? settings_->GetGeometry() : QRect();
    if (!g.isValid()) {
      showMaximized();
    } else {
      setGeometry(g);
      // Not `showNormal`: this acts only on a fullscreen window, and it returns to maximized if
      // the window was so before.
      normalTime();
    }
  }
  scheduleUpdate(true, SceneChanged);
}

// The stream-state reset of a session change. The frame queue is reset only once no pass holds it: the wait logs
// after 1 s and goes on waiting (a reset under a pass that still reads the queue's frames would free them under it).
void QmlMainWindow::resetStreamState() {
  if (AVFrame* direct = takeDirectFrame()) av_frame_free(&direct);
  // Only asks for the unmapping, as a render pass may still be using the mapped textures.
  direct_.unmap_requested.store(1);
  {
    std::unique_lock lock(queue_.mutex);
    const std::int64_t start = now();
    bool warned = false;
    while (queue_.in_use_by_render.load() != 0) {
      // Released during the sleep, because a pass that needs this mutex could otherwise never
      // finish. The use count is tested again with the lock held.
      lock.unlock();
      std::this_thread::sleep_for(std::chrono::microseconds(500));
      lock.lock();
      if (!warned && now() - start > 999000) {
        warned = true;
        qCWarning(rovendGui) << "Resetting the frame queue is waiting for a render that still uses it (1 s)";
      }
    }
    restartTimelineLocked(-1.0);
    queue_.preserve_on_rollback = false;
  }
  resets_.clearSeed();
  resets_.clearSnapshot();
  resets_.seed_wanted.store(0);
  resets_.seed_id.store(0);
  quick_.wait_us.store(0);
  quick_.render_skip.store(0);
  loading_transition_complete_ = 0;
  emit loadingTransitionCompleteChanged();
  quick_.video_frame_ready.store(0);
  quick_.video_reveal_requested.store(0);
  {
    std::lock_guard lock(pending_.mutex);
    pending_.clearLocked();
  }
  updatePendingFrameAge(0);
  // A wake posted before the cancel may still arrive afterwards; with the deadline, the interval
  // and the pending mark at zero it finds nothing armed.
  grid_.buffered_deadline_us = 0;
  grid_.buffered_interval_us = 0;
  grid_.buffered_wake_pending.store(0);
  if (grid_.buffered_pacer) grid_.buffered_pacer->cancelWake();
  grid_.deferred_present_pending.store(0);
  grid_.deferred_present_wakeup_us = 0;
  if (grid_.deferred_pacer) grid_.deferred_pacer->cancelWake();
  grid_.last_swap_us.store(0);
  // The in-flight flag is left to the swap thread: a task handed over since the drain may still run, and a pass let
  // in now would have Qt Quick submit to the device's queue while that task submits or presents on it.
  presetShown();
  if (stream_.has_video) {
    stream_.has_video = false;
    setCursor(Qt::ArrowCursor);
    emit hasVideoChanged();
  }
  quick_.transition_complete_pending.store(0);
}

bool QmlMainWindow::event(QEvent* e) {
  // Calls posted from other threads arrive as events and are taken out first, before input routing
  // or Qt sees them.
  if (deliver_call(this, e)) return true;
  bool routed = false;
  // True means that the event has been dealt with; `routed` is then the result to give Qt.
  if (routeInputEvent(e, routed)) return routed;
  switch (e->type()) {
    case QEvent::Expose:
      // Window events can arrive while there is no Qt Quick window, before `init` has made it or
      // after it is gone.
      if (!quick_window_) break;
      if (isExposed()) {
        updateSwapchain();
      } else if (render_control_) {
        run_call(render_control_, [this] { destroySwapchain(); });
      }
      break;
    case QEvent::Resize:
      if (quick_window_ && isExposed()) updateSwapchain();
      break;
    default:
      break;
  }
  const bool result = QWindow::event(e);
  // The statistics overlay is a window of its own and does not move along by itself.
  if (e->type() == QEvent::Resize || e->type() == QEvent::Move) {
    storeGeometry();
    updateStatsOverlayGeometry();
  }
  return result;
}

QmlMainWindow::~QmlMainWindow() {
  // The cell may outlive the window (a settings object holds it too).
  render_cell_->SetListener({});
  closing_.store(true);
  if (settings_ && render_backend_ == RenderBackend::Vulkan) {
    settings_->SetVulkanStartupPending(false);
    settings_->Sync();
  }
  if (stats_overlay_) {
    stats_overlay_->hide();
    delete std::exchange(stats_overlay_, nullptr);
  }
  // Tears down from the users to what they use: passes, pacers and swap thread first, then the
  // swapchain, textures, QML objects and finally the devices. Moving a device release up would
  // leave live objects on it.
  drainRenderThread();
  auto stop_pacer = [](auto*& pacer) {
    if (!pacer) return;
    // The pacer's callback captures the window, so its thread must have ended before the object is
    // deleted and the window goes on dying.
    pacer->requestStop();
    pacer->wait();
    delete pacer;
    pacer = nullptr;
  };
  stop_pacer(grid_.buffered_pacer);
  stop_pacer(grid_.deferred_pacer);
  if (present_.thread) {
    // Joins the thread before the swapchain is destroyed below, since a running task may still
    // submit or present on it.
    present_.thread->stop();
    delete present_.thread;
    present_.thread = nullptr;
  }
  bool gl_current = false;
  if (render_backend_ == RenderBackend::OpenGL && quick_window_) {
    gl_current = makeOpenGLContextCurrent();
    // Detaches Qt Quick from the framebuffer, which is deleted further down while the Qt Quick
    // window still exists.
    quick_window_->setRenderTarget(QQuickRenderTarget());
  }
  if (render_thread_separate_) {
    // The swapchain and the QML target belong to the render thread: released there before the control goes.
    run_call(render_control_, [this] {
      destroySwapchain();
      render_control_->invalidate();
    });
    render_thread_->quit();
    render_thread_->wait();
  } else {
    destroySwapchain();
    if (render_control_) render_control_->invalidate();
  }
  if (const pl_gpu gpu = placeboGpu()) {
    placebo_compat_unmap_avframe(gpu, &direct_.mapped);
    for (pl_tex& t : direct_.textures) pl_tex_destroy(gpu, &t);
    if (targets_.quick_texture) pl_tex_destroy(gpu, &targets_.quick_texture);
    placebo_compat::destroy_timeline_semaphore(gpu_.vk, gpu_.get_device_proc_addr, gpu_.quick_semaphore);
    gpu_.quick_semaphore = VK_NULL_HANDLE;
  }
  if (targets_.quick_framebuffer) {
    if (!gl_current) gl_current = makeOpenGLContextCurrent();
    if (gl_current) {
      delete targets_.quick_framebuffer;
      targets_.quick_framebuffer = nullptr;
    }
  }
  targets_.quick_texture = nullptr;
  targets_.quick_image = VK_NULL_HANDLE;
  if (gl_current) doneOpenGLContextCurrent();
  {
    std::lock_guard lock(pending_.mutex);
    pending_.clearLocked();
  }
  if (AVFrame* direct = takeDirectFrame()) av_frame_free(&direct);
  resets_.clearSeed();
  resets_.clearSnapshot();
  delete root_item_;
  root_item_ = nullptr;
  delete quick_window_;
  quick_window_ = nullptr;
  delete render_control_;
  render_control_ = nullptr;
  // With OpenGL this pointer is the window's own thread, so it is only cleared.
  if (render_thread_separate_) delete render_thread_;
  render_thread_ = nullptr;
  delete qml_engine_;
  qml_engine_ = nullptr;

  // The cache is read out of the renderer, so it is saved before the renderer is destroyed. The
  // queue and renderer in turn go before the GPU they were created on.
  placebo_compat::save_shader_cache(gpu_.renderer, shader_cache_path());
  pl_queue_destroy(&queue_.placebo);
  pl_renderer_destroy(&gpu_.renderer);
  for (const pl_hook*& hook : gpu_.user_shaders) pl_mpv_user_shader_destroy(&hook);
  if (gpu_.gl) {
    // libplacebo's OpenGL objects are released with the context current.
    makeOpenGLContextCurrent();
    pl_opengl_destroy(&gpu_.gl);
    doneOpenGLContextCurrent();
  }
  // The device goes before the instance it was made from.
  if (gpu_.vk) pl_vulkan_destroy(&gpu_.vk);
  if (gpu_.vk_inst) pl_vk_inst_destroy(&gpu_.vk_inst);
  setVulkanInstance(nullptr);
  delete gpu_.qvk_instance;
  gpu_.qvk_instance = nullptr;
  delete gpu_.offscreen_surface;
  gpu_.offscreen_surface = nullptr;
  delete gpu_.gl_context;
  gpu_.gl_context = nullptr;
  // Last of the libplacebo objects, because the others were created with this log and may write to
  // it while they are destroyed.
  pl_log_destroy(&gpu_.log);
}

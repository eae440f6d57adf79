// The window's life: showing the interface, sessions attached and detached, direct-stream mode, the profile title,
// the property setters, the dropped-frame count and destruction while the render thread is busy.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QQuickItem>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <thread>

#include "fixture.h"
#include "qmlmainwindow/advice.h"
#include "rovend/session.h"

namespace window_test {
namespace {

using LifecycleTest = WindowTest;

Qt::WindowState shown_state(QmlMainWindow& w) {
  pump_until([&] { return w.isExposed(); });
  pump_until([] { return false; }, 200);
  if (w.windowStates() & Qt::WindowFullScreen) return Qt::WindowFullScreen;
  if (w.windowStates() & Qt::WindowMaximized) return Qt::WindowMaximized;
  return Qt::WindowNoState;
}

// Where show() puts the window: gamescope (exact word) starts fullscreen, an invalid saved geometry maximized, a valid
// one restored.
TEST_F(LifecycleTest, ShowPlacesTheWindow) {
  struct Case {
    const char* desktop;
    QRect geometry;
    Qt::WindowState state;
  };
  const Case cases[] = {{"gamescope", QRect(40, 40, 640, 360), Qt::WindowFullScreen},
                        {"Gamescope", QRect(40, 40, 640, 360), Qt::WindowNoState},
                        {"", QRect(QPoint(300, 40), QPoint(100, 200)), Qt::WindowMaximized},
                        {"", QRect(40, 40, 640, 360), Qt::WindowNoState}};
  for (const Case& c : cases) {
    if (*c.desktop)
      qputenv("XDG_CURRENT_DESKTOP", QByteArray(c.desktop));
    else
      qunsetenv("XDG_CURRENT_DESKTOP");
    auto s = settings(RenderBackend::OpenGL);
    s->SetGeometry(c.geometry);
    PortRecord record;
    QmlMainWindow w(s.get(), false, recording_ports(&record));
    w.show();
    EXPECT_EQ(shown_state(w), c.state) << c.desktop << " " << c.geometry.width();
    if (c.state == Qt::WindowNoState) EXPECT_EQ(w.geometry().size(), QSize(640, 360));
  }
  qunsetenv("XDG_CURRENT_DESKTOP");
}

// A root QML file that does not load quits the application and leaves no root item.
TEST_F(LifecycleTest, BrokenMainQmlQuits) {
  auto s = settings(RenderBackend::OpenGL);
  PortRecord record;
  WindowPorts ports = recording_ports(&record);
  ports.main_qml = QUrl("qrc:/Broken.qml");
  QmlMainWindow w(s.get(), false, ports);
  w.show();
  EXPECT_EQ(w.rootItem(), nullptr);
  EXPECT_FALSE(w.isVisible());
  ASSERT_TRUE(pump_until([&] { return record.quits == 1; }));
  EXPECT_EQ(MessageLog::instance().count("Component not ready\n"), 1);
}

// A pulled frame crosses threads in queued signals: once a window exists, its type is known under its name.
TEST_F(LifecycleTest, TheFrameTypeIsRegisteredUnderItsName) {
  auto s = settings(RenderBackend::OpenGL);
  PortRecord record;
  QmlMainWindow w(s.get(), false, recording_ports(&record));
  const QMetaType named = QMetaType::fromName("RovendFfmpegFrame");
  ASSERT_TRUE(named.isValid());
  EXPECT_EQ(named, QMetaType::fromType<rovend_ffmpeg_frame_t>());
}

// Attach blocks the session's input until no button is pressed; a session's quit ends the application only with the
// quit flag; a detach restores the saved geometry (not under gamescope).
TEST_F(LifecycleTest, SessionsAttachAndDetach) {
  for (const bool quit_flag : {false, true}) {
    auto s = settings(RenderBackend::Vulkan);
    PortRecord record;
    QmlMainWindow w(s.get(), quit_flag, recording_ports(&record));
    w.show();
    ASSERT_TRUE(pump_until([&] { return w.passCounters().passesSubmitted() > 0; }));
    FakeSession session;
    const auto token = w.visibilityToken();
    const int resets = w.frameQueue().resetCount();
    w.setInputGrabCount(2);
    record.backend->attach(&session);
    EXPECT_EQ(w.session(), &session);
    EXPECT_EQ(session.input_block, InputBlock::kIdleUntilReleased);
    EXPECT_EQ(session.feedback_sent, 1);
    EXPECT_EQ(w.inputGrabCount(), 0);
    EXPECT_EQ(w.visibilityToken(), token + 1);
    EXPECT_EQ(w.frameQueue().resetCount(), resets + 1);
    emit session.SessionQuit(0, "bye");
    EXPECT_EQ(record.quits, quit_flag ? 1 : 0);

    w.setGeometry(100, 100, 500, 300);
    record.backend->attach(nullptr);
    EXPECT_EQ(w.session(), nullptr);
    EXPECT_EQ(w.visibilityToken(), token + 2);
    EXPECT_EQ(w.frameQueue().resetCount(), resets + 2);
    EXPECT_TRUE(pump_until([&] { return w.geometry().size() == QSize(640, 360); }));
  }
}

// The stream-state reset waits for a pass that still holds the frame queue, says so after 1 s, and resets only once
// the pass lets go.
TEST_F(LifecycleTest, ResetWaitsForThePassHoldingTheQueue) {
  auto s = settings(RenderBackend::OpenGL);
  PortRecord record;
  QmlMainWindow w(s.get(), false, recording_ports(&record));
  FakeSession session;
  w.frameQueue().setInUseByRender(true);
  std::atomic<bool> released{false};
  std::thread pass([&] {
    // Release only once the clock has passed the 1 s mark (the clock is the test's).
    while (record.clock_us < 3000000) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    released = true;
    w.frameQueue().setInUseByRender(false);
  });
  const int resets = w.frameQueue().resetCount();
  std::thread clock([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    record.clock_us = 3000000;
  });
  record.backend->attach(&session);
  EXPECT_TRUE(released.load()) << "the reset ran under the pass";
  EXPECT_EQ(w.frameQueue().resetCount(), resets + 1);
  EXPECT_EQ(MessageLog::instance().count("Resetting the frame queue is waiting for a render"), 1);
  pass.join();
  clock.join();
}

// Direct-stream mode: the session is created at once, zoom wins over stretch, fullscreen alone keeps Normal, and the
// session's quit ends the application.
TEST_F(LifecycleTest, DirectStream) {
  struct Case {
    bool fullscreen, zoom, stretch;
    QmlMainWindow::VideoMode mode;
    bool goes_fullscreen;
  };
  const Case cases[] = {{false, true, true, QmlMainWindow::Zoom, true},
                        {false, false, true, QmlMainWindow::Stretch, true},
                        {true, false, false, QmlMainWindow::Normal, true},
                        {false, false, false, QmlMainWindow::Normal, false}};
  for (const Case& c : cases) {
    auto s = settings(RenderBackend::OpenGL);
    PortRecord record;
    DirectStreamRequest request{s.get(), c.fullscreen, c.zoom, c.stretch, nullptr};
    QmlMainWindow w(request, recording_ports(&record));
    EXPECT_TRUE(w.directStream());
    ASSERT_NE(record.backend->created, nullptr);
    EXPECT_EQ(w.session(), record.backend->created);
    EXPECT_EQ(w.videoMode(), c.mode);
    EXPECT_EQ(bool(w.windowStates() & Qt::WindowFullScreen), c.goes_fullscreen);
    emit record.backend->created->SessionQuit(ROVEND_QUIT_REASON_STOPPED, QString());
    EXPECT_EQ(record.quits, 1);
    EXPECT_EQ(w.streamExitCode(), 0);
  }
}

// A direct stream whose session quits before it ran (or fails) keeps its window with what to check, and the program
// ends with 1 once the window goes; a stop or the console's shutdown ends it at once with 0.
TEST_F(LifecycleTest, DirectStreamThatFailsStaysWithItsAdvice) {
  struct Case {
    int reason;
    int quits;
    int exit_code;
    bool advice;
  } cases[] = {
      {ROVEND_QUIT_REASON_STOPPED, 1, 0, false},
      {ROVEND_QUIT_REASON_STREAM_CONNECTION_REMOTE_SHUTDOWN, 1, 0, false},
      {ROVEND_QUIT_REASON_SESSION_REQUEST_CONNECTION_REFUSED, 0, 1, true},
      {ROVEND_QUIT_REASON_SESSION_REQUEST_UNKNOWN, 0, 1, true},
      {ROVEND_QUIT_REASON_NONE, 0, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    auto s = settings(RenderBackend::OpenGL);
    PortRecord record;
    DirectStreamRequest request{s.get(), false, false, false, nullptr};
    QmlMainWindow w(request, recording_ports(&record));
    ASSERT_NE(record.backend->created, nullptr);
    EXPECT_EQ(w.streamFailureAdvice(), QString());
    emit record.backend->created->SessionQuit(c.reason, QString());
    EXPECT_EQ(record.quits, c.quits);
    EXPECT_EQ(w.streamExitCode(), c.exit_code);
    EXPECT_EQ(!w.streamFailureAdvice().isEmpty(), c.advice) << w.streamFailureAdvice().toStdString();
  }
}

// With --exit-app-on-stream-exit a direct stream that fails, or whose session cannot be made, ends the program once
// the failure is told (after the event loop has run the interface's answer), with 1; without it the window stays, and
// Enter or Escape end it. A stop ends it at once either way.
TEST_F(LifecycleTest, DirectStreamFailureAndTheExitFlag) {
  struct Case {
    const char* name;
    bool exit_flag;
    QString start_failure;
    int reason;  // the session's quit when it was made
    int key;     // pressed after the failure (0: none)
    int quits;
    int exit_code;
  } cases[] = {
      {"quit, flag", true, QString(), ROVEND_QUIT_REASON_SESSION_REQUEST_CONNECTION_REFUSED, 0, 1, 1},
      {"not made, flag", true, QStringLiteral("The console's address 'x.invalid' could not be found"), 0, 0, 1, 1},
      {"not made, Escape", false, QStringLiteral("no"), 0, Qt::Key_Escape, 1, 1},
      {"quit, Enter", false, QString(), ROVEND_QUIT_REASON_NONE, Qt::Key_Return, 1, 1},
      {"quit, other key", false, QString(), ROVEND_QUIT_REASON_NONE, Qt::Key_A, 0, 1},
      {"stop, flag", true, QString(), ROVEND_QUIT_REASON_STOPPED, 0, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = settings(RenderBackend::OpenGL);
    PortRecord record;
    record.start_failure = c.start_failure;
    DirectStreamRequest request{s.get(), false, false, false, nullptr, c.exit_flag};
    QmlMainWindow w(request, recording_ports(&record));
    if (record.backend->created) {
      emit record.backend->created->SessionQuit(c.reason, QString());
      emit record.backend->sessionChanged(nullptr);  // the back-end's teardown
    }
    QCoreApplication::processEvents();
    if (c.key) QTest::keyClick(&w, static_cast<Qt::Key>(c.key));
    EXPECT_EQ(record.quits, c.quits);
    EXPECT_EQ(w.streamExitCode(), c.exit_code);
  }
}

// The direct stream's line on standard error: a stream that never connected "did not start"; one that ran "ended",
// with the console's own text; a connection lost (the console quiet, or its port closed) is no disconnect of the
// console's, and the loss is said once.
TEST(StreamFailureLine, SaysWhetherTheStreamBeganAndALossOnce) {
  struct Case {
    const char* name;
    int reason;
    QString text;
    bool began, lost;
    QString line;
  } cases[] = {
      {"a console that never answered", ROVEND_QUIT_REASON_SESSION_REQUEST_UNKNOWN, QString(), false, false,
       "rovend: the stream did not start: Unknown Session Request Error. The console did not answer. Check that the "
       "address is your console's, that the console is on and on the same network, that Remote Play is enabled in its "
       "settings, and that no firewall blocks the connection."},
      {"the console's own disconnect", ROVEND_QUIT_REASON_STREAM_CONNECTION_REMOTE_DISCONNECTED, "Nothing to stream",
       true, false,
       "rovend: the stream ended: Remote has disconnected from Stream Connection (\"Nothing to stream\"). The connection "
       "to the console was lost. Check the network between this computer and the console."},
      {"a console gone quiet", ROVEND_QUIT_REASON_STREAM_CONNECTION_REMOTE_DISCONNECTED,
       "Nothing arrived from the console for 5 seconds", true, true,
       "rovend: the stream ended: Nothing arrived from the console for 5 seconds. The connection to the console was "
       "lost. Check the network between this computer and the console."},
      {"the console's port closed", ROVEND_QUIT_REASON_STREAM_CONNECTION_REMOTE_DISCONNECTED,
       "The connection to the console was lost", true, true,
       "rovend: the stream ended: The connection to the console was lost. Check the network between this computer and "
       "the console."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(StreamFailureLine(c.reason, c.text, c.began, c.lost).toStdString(), c.line.toStdString());
  }
}

// The interface's streams with --exit-app-on-stream-exit: the session's end ends the program, with 1 when the session
// failed or its console went away, 0 after a stop or the console's shutdown.
TEST_F(LifecycleTest, TheExitFlagTellsAFailedStreamInTheExitCode) {
  struct Case {
    int reason;
    int exit_code;
  } cases[] = {
      {ROVEND_QUIT_REASON_STOPPED, 0},
      {ROVEND_QUIT_REASON_STREAM_CONNECTION_REMOTE_SHUTDOWN, 0},
      {ROVEND_QUIT_REASON_STREAM_CONNECTION_REMOTE_DISCONNECTED, 1},
      {ROVEND_QUIT_REASON_CTRL_CONNECT_FAILED, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    auto s = settings(RenderBackend::OpenGL);
    PortRecord record;
    QmlMainWindow w(s.get(), true, recording_ports(&record));
    FakeSession session;
    record.backend->attach(&session);
    emit session.SessionQuit(c.reason, QStringLiteral("Nothing arrived from the console for 5 seconds"));
    EXPECT_EQ(record.quits, 1);
    EXPECT_EQ(w.streamExitCode(), c.exit_code);
    record.backend->attach(nullptr);
  }
}

// A termination signal's close: a running session is stopped without a prompt, and the window closes once it has
// gone; one that does not go ends the event loop after the deadline; without a session the window closes at once.
TEST_F(LifecycleTest, CloseWithoutAskingStopsTheSessionFirst) {
  {
    auto s = settings(RenderBackend::OpenGL);
    PortRecord record;
    DirectStreamRequest request{s.get(), false, false, false, nullptr};
    QmlMainWindow w(request, recording_ports(&record));
    record.backend->allow_close = false;  // a prompt would be asked for: the signal's close does not ask
    w.closeWithoutAsking(60000);
    EXPECT_EQ(record.backend->stops, QList<bool>{false});
    EXPECT_EQ(record.quits, 0);
    emit record.backend->created->SessionQuit(ROVEND_QUIT_REASON_STOPPED, QString());  // the session stopped
    EXPECT_GE(record.quits, 1);
    EXPECT_EQ(w.streamExitCode(), 0);
  }
  {
    auto s = settings(RenderBackend::OpenGL);
    PortRecord record;
    DirectStreamRequest request{s.get(), false, false, false, nullptr};
    QmlMainWindow w(request, recording_ports(&record));
    QElapsedTimer t;
    t.start();
    w.closeWithoutAsking(200);
    while (record.quits == 0 && t.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(record.quits, 1) << "the deadline ends the loop although the session stays";
    EXPECT_GE(t.elapsed(), 200);
  }
  {
    auto s = settings(RenderBackend::OpenGL);
    PortRecord record;
    QmlMainWindow w(s.get(), false, recording_ports(&record));
    w.closeWithoutAsking();
    EXPECT_EQ(record.quits, 1);
    EXPECT_TRUE(record.backend->stops.isEmpty());
  }
}

// Once the program closes (a termination signal's close, or the flag the signal handler sets before the GUI thread
// reads the signal), no pass is drawn, although passes keep being asked for and the session still has to go: a wait
// on the render thread (the session's detach, the teardown) lasts at most the pass that was being drawn.
TEST_F(LifecycleTest, ClosingStartsNoPass) {
  for (const bool by_flag : {false, true}) {
    SCOPED_TRACE(by_flag ? "the flag alone" : "closeWithoutAsking");
    auto s = settings(RenderBackend::Vulkan);
    PortRecord record;
    DirectStreamRequest request{s.get(), false, false, false, nullptr};
    auto w = std::make_unique<QmlMainWindow>(request, recording_ports(&record));
    w->show();
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, w.get(), [&] {
      w->armQuickNeedSync("test");
      w->requestOverlayUpdate();
    });
    ticker.start(1);
    ASSERT_TRUE(pump_until([&] { return w->passCounters().passesSubmitted() > 3; }));
    if (by_flag)
      w->closingFlag()->store(true);
    else
      w->closeWithoutAsking(60000);
    // the pass already dispatched may still end
    QMetaObject::invokeMethod(w->renderControlObject(), [] {}, Qt::BlockingQueuedConnection);
    const int passes = w->passCounters().passesSubmitted();
    pump_until([] { return false; }, 300);
    QMetaObject::invokeMethod(w->renderControlObject(), [] {}, Qt::BlockingQueuedConnection);
    EXPECT_EQ(w->passCounters().passesSubmitted(), passes);
    EXPECT_EQ(record.quits, 0) << "the session has not gone yet";
    ticker.stop();
    w.reset();
    EXPECT_FALSE(s->GetVulkanStartupPending());
  }
}

// The title follows the profile: "rovend-ng:<profile>", or "rovend-ng" for the default profile.
TEST_F(LifecycleTest, TitleFollowsTheProfile) {
  auto s = settings(RenderBackend::OpenGL);
  PortRecord record;
  QmlMainWindow w(s.get(), false, recording_ports(&record));
  Settings tesmir("tesmir");
  tesmir.SetCurrentProfile("tesmir");
  w.setSettings(&tesmir);
  EXPECT_EQ(w.title(), "rovend-ng:tesmir");
  Settings plain;
  plain.SetCurrentProfile("");
  w.setSettings(&plain);
  EXPECT_EQ(w.title(), "rovend-ng");
  w.setSettings(s.get());
}

// Setters emit their signal also when the value does not change; the stored preset maps to the window's preset.
TEST_F(LifecycleTest, SettersAndPreset) {
  auto s = settings(RenderBackend::OpenGL);
  s->SetPlaceboPreset(HighQualitySpatial);
  s->SetZoomFactor(1.25f);
  PortRecord record;
  QmlMainWindow w(s.get(), false, recording_ports(&record));
  EXPECT_EQ(w.videoPreset(), QmlMainWindow::HighQualitySpatial);
  EXPECT_FLOAT_EQ(w.zoomFactor(), 1.25f);
  int emitted = 0;
  for (auto signal : {&QmlMainWindow::keepVideoChanged, &QmlMainWindow::videoModeChanged,
                      &QmlMainWindow::zoomFactorChanged, &QmlMainWindow::videoPresetChanged})
    QObject::connect(&w, signal, [&] { ++emitted; });
  for (int round = 0; round < 2; ++round) {
    w.setKeepVideo(false);
    w.setVideoMode(QmlMainWindow::Normal);
    w.setZoomFactor(1.25f);
    w.setVideoPreset(QmlMainWindow::HighQualitySpatial);
  }
  EXPECT_EQ(emitted, 8);

  QSettings store(QSettings::NativeFormat, QSettings::UserScope, "Rovend", "Rovend");
  store.setValue("settings/placebo_preset", "no such preset");
  store.sync();
  Settings bogus;
  QmlMainWindow w2(&bogus, false, recording_ports(&record));
  EXPECT_EQ(w2.videoPreset(), QmlMainWindow::HighQuality);
}

// droppedFrames shows the frames dropped in the last second only.
TEST_F(LifecycleTest, DroppedFramesPerSecond) {
  auto s = settings(RenderBackend::OpenGL);
  PortRecord record;
  QmlMainWindow w(s.get(), false, recording_ports(&record));
  int changes = 0;
  QObject::connect(&w, &QmlMainWindow::droppedFramesChanged, [&] { ++changes; });
  for (int i = 0; i < 3; ++i) w.increaseDroppedFrames();
  ASSERT_TRUE(pump_until([&] { return w.droppedFrames() == 3; }, 5000));
  ASSERT_TRUE(pump_until([&] { return w.droppedFrames() == 0; }, 5000)) << "a quiet second publishes 0";
  EXPECT_EQ(changes, 2);
  pump_until([] { return false; }, 1200);
  EXPECT_EQ(changes, 2) << "an unchanged count is not announced";
}

// Destroying the window while passes are requested from a timer and work waits on the render thread: the thread is
// drained and stopped before the GPU objects go, and the clean exit confirms the Vulkan start.
TEST_F(LifecycleTest, DestroyedWhileRendering) {
  auto s = settings(RenderBackend::Vulkan);
  PortRecord record;
  auto w = std::make_unique<QmlMainWindow>(s.get(), false, recording_ports(&record));
  w->show();
  ASSERT_TRUE(pump_until([&] { return w->passCounters().passesSubmitted() > 0; }));
  s->SetVulkanStartupPending(true);
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, w.get(), [&] {
    w->armQuickNeedSync("test");
    w->requestOverlayUpdate();
  });
  ticker.start(1);
  const int passes = w->passCounters().passesSubmitted();
  ASSERT_TRUE(pump_until([&] { return w->passCounters().passesSubmitted() > passes + 5; }));
  std::atomic<int> ran{0};
  for (int i = 0; i < 3; ++i)
    QMetaObject::invokeMethod(w->renderControlObject(), [&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      ran.fetch_add(1);
    });
  w.reset();
  EXPECT_EQ(ran.load(), 3);
  EXPECT_FALSE(s->GetVulkanStartupPending());
  pump_until([] { return false; }, 100);
}

}  // namespace
}  // namespace window_test

// The client window's tests: one Qt application per test program on a private X server, Vulkan pinned to lavapipe and
// OpenGL to llvmpipe, fresh settings folders per test, the "rovend.gui" messages captured, and stand-ins for the
// back-end and the stream session.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTouchEvent>
#include <QSettings>
#include <QString>
#include <QStringList>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "qmlmainwindow/ports.h"
#include "qmlmainwindow/qmlmainwindow.h"
#include "qmlmainwindow/threadcalls.h"
#include "drivers.h"
#include "settings/settings.h"
#include "support/config_folder_test.h"
#include "xserver.h"

namespace window_test {

// The environment switches the cases turn while a window is open, named and off.
inline void name_switches() {
  for (const char* name : {"ROVEND_VERBOSE_LOG_NOISE", "ROVEND_TEST_QUEUE_DEPTH", "XDG_CURRENT_DESKTOP"})
    qputenv(name, QByteArray(""));
}

inline void set_render_environment() {
  setenv("VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 1);
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  setenv("QT_XCB_GL_INTEGRATION", "xcb_egl", 1);
  // Adding a name to the environment makes setenv move its whole array, and the Vulkan driver reads the environment
  // on a window's render thread with a bare getenv, outside Qt's lock. So the names the cases change while a window is
  // open are given here, before the application starts its threads, and from then on only get other values: each
  // test's settings folder, and the switches, where "" reads as off just like an absent name. A case adds a name only
  // while no window is open (WindowTest::SetUp names the switches again for cases that removed one).
  const std::string tmp = std::filesystem::temp_directory_path().string();
  setenv("XDG_CONFIG_HOME", tmp.c_str(), 0);
  setenv("XDG_DATA_HOME", tmp.c_str(), 0);
  name_switches();
}

// Messages of the category "rovend.gui" (any thread).
class MessageLog {
 public:
  static MessageLog& instance() {
    static MessageLog log;
    return log;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
  }
  std::vector<std::pair<QtMsgType, QString>> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  int count(const QString& needle) const {
    int n = 0;
    for (const auto& l : lines())
      if (l.second.contains(needle)) ++n;
    return n;
  }
  void add(QtMsgType type, const QString& text) {
    std::lock_guard lock(mutex_);
    lines_.emplace_back(type, text);
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<QtMsgType, QString>> lines_;
};

inline void capture_messages(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (context.category && QByteArray(context.category) == "rovend.gui") MessageLog::instance().add(type, text);
  if (type == QtFatalMsg) abort();
}

// Processes Qt events until pred() holds; false after `ms`.
inline bool pump_until(const std::function<bool()>& pred, int ms = 10000) {
  return x11_test::wait_until(
      [&] {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return pred();
      },
      std::chrono::milliseconds(ms));
}

// Runs one pass on the render thread and waits for it; the window's own follow-ups wait until the test pumps events.
inline void run_pass(QmlMainWindow& w) {
  run_call(w.renderControlObject(), [&w] { w.render(); });
}

class FakeSession : public WindowSession {
 public:
  void SetInputBlock(InputBlock block) override { input_block = block; }
  void SendFeedbackState() override { ++feedback_sent; }
  void HandleKeyboardEvent(QKeyEvent* e) override { inputs << QStringLiteral("key %1 %2").arg(int(e->type())).arg(e->key()); }
  void HandleMousePressEvent(QMouseEvent* e) override { inputs << QStringLiteral("press %1").arg(int(e->button())); }
  void HandleMouseReleaseEvent(QMouseEvent* e) override { inputs << QStringLiteral("release %1").arg(int(e->button())); }
  void HandleMouseMoveEvent(QMouseEvent*, double w, double h) override {
    inputs << QStringLiteral("move %1x%2").arg(w).arg(h);
  }
  void HandleTouchEvent(QTouchEvent*, double w, double h) override { inputs << QStringLiteral("touch %1x%2").arg(w).arg(h); }
  void ToggleMute() override { inputs << QStringLiteral("mute"); }
  QObject* StatisticsSource() override { return statistics; }
  std::optional<InputBlock> input_block;
  int feedback_sent = 0;
  QStringList inputs;
  QObject* statistics = nullptr;
};

class FakeBackend : public WindowBackend {
 public:
  using WindowBackend::WindowBackend;
  void showSessionError(const QString& title, const QString& message) override { errors << title + "|" + message; }
  void stopSession(bool sleep) override { stops << sleep; }
  void createSession(const DirectStreamRequest&) override {
    if (!start_failure.isEmpty()) {
      emit sessionStartFailed(start_failure);
      return;
    }
    created = new FakeSession();
    created->setParent(this);
    emit sessionChanged(created);
  }
  void attach(WindowSession* session) { emit sessionChanged(session); }
  bool closeRequested() override { return allow_close; }
  bool allow_close = true;
  QString start_failure;  // the direct stream's session is not made, for this reason
  QStringList errors;
  QList<bool> stops;
  FakeSession* created = nullptr;
};

// What a window's ports recorded.
struct PortRecord {
  int quits = 0;
  struct Start {
    QString program;
    QStringList arguments;
    QProcessEnvironment environment;
  };
  std::vector<Start> starts;
  FakeBackend* backend = nullptr;
  QString start_failure;  // handed to the back-end when it is made
  std::atomic<std::int64_t> clock_us{1000000};  // read by the render thread too
};

inline WindowPorts recording_ports(PortRecord* record) {
  WindowPorts ports;
  ports.make_backend = [record](Settings*, QmlMainWindow* window) {
    record->backend = new FakeBackend(window);
    record->backend->start_failure = record->start_failure;
    return record->backend;
  };
  ports.start_detached = [record](const QString& p, const QStringList& a, const QProcessEnvironment& e) {
    record->starts.push_back({p, a, e});
    return true;
  };
  ports.quit = [record] { ++record->quits; };
  ports.clock = [record] { return record->clock_us.load(); };
  // The present throttle's sleeps move the recorded clock instead of the thread.
  ports.sleep_us = [record](std::int64_t us) { record->clock_us.fetch_add(us); };
  return ports;
}

class WindowTest : public client_test::ConfigFolderFixture<x11_test::XTest> {
 protected:
  static void SetUpTestSuite() {
    if (!QCoreApplication::instance()) {
      if (!x11_test::server()) return;
      set_render_environment();
      pin_driver_libraries();
      static int argc = 1;
      static char name[] = "test_qmlmainwindow";
      static char* argv[] = {name, nullptr};
      QCoreApplication::setOrganizationName("Rovend");
      QCoreApplication::setApplicationName("Rovend");
      new QApplication(argc, argv);  // lives as long as the program (widgets: the statistics overlay)
      qInstallMessageHandler(&capture_messages);
    }
  }

  void SetUp() override {
    ConfigFolderFixture::SetUp();
    ASSERT_NE(QCoreApplication::instance(), nullptr);
    if (HasFatalFailure()) return;
    std::filesystem::create_directories(data());
    // No window is open yet: the one moment a case's environment may lose or gain a name (see
    // set_render_environment). Through Qt, which holds its environment lock for the application's own reads.
    qunsetenv("ROVEND_FORCE_VULKAN_FALLBACK");
    qunsetenv("ROVEND_FORCE_VULKAN_FALLBACK_REASON");
    name_switches();
    MessageLog::instance().clear();
  }

  // Settings of the default profile with a 640x360 window, on the given back-end.
  std::unique_ptr<Settings> settings(RenderBackend backend, bool vsync = true) {
    auto s = std::make_unique<Settings>();
    s->SetRenderBackend(backend);
    s->SetGeometry(QRect(40, 40, 640, 360));
    s->SetVSyncEnabled(vsync);
    s->Sync();
    return s;
  }
};

// The window's pixel at (x, y) as 0xRRGGBB, read from the X server.
std::uint32_t window_pixel(std::uint32_t window, int x, int y);

}  // namespace window_test

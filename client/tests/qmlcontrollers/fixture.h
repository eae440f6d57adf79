// What the controller tests share: the application (offscreen, SDL's dummy video driver), the process's controller
// manager with virtual pads, the test clock of the key debounce, a key recorder, a timeline that fires the repeat timer
// at its due times on the test clock, and a back-end over a temporary settings store.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QPointer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "controllermanager/controllermanager.h"
#include "qmlbackend/qmlbackend.h"
#include "qmlbackend/qmlcontroller.h"
#include "settings/settings.h"
#include "support/config_folder_test.h"
#include "support/null_window.h"
#include "support/scripted_discovery.h"
#include "sdl_support/virtual_controller.h"

namespace qmlcontrollers_test {

inline qint64& NowRef() {
  static qint64 now = 1'000'000'000;
  return now;
}
inline qint64 Now() { return NowRef(); }
inline void Advance(qint64 ms) { NowRef() += ms; }

// Records the key events it receives (as an object, or as a filter of another object).
class KeyLog : public QObject {
 public:
  struct Key {
    bool press;
    int key;
    Qt::KeyboardModifiers modifiers;
    bool autorepeat;
    qint64 at;
  };
  bool event(QEvent* e) override {
    Record(e);
    return QObject::event(e);
  }
  bool eventFilter(QObject*, QEvent* e) override {
    Record(e);
    return false;
  }
  std::vector<Key> keys;

 private:
  void Record(QEvent* e) {
    if (e->type() != QEvent::KeyPress && e->type() != QEvent::KeyRelease) return;
    auto* k = static_cast<QKeyEvent*>(e);
    keys.push_back({e->type() == QEvent::KeyPress, k->key(), k->modifiers(), k->isAutoRepeat(), Now()});
  }
};

// The messages of the "rovend.gui" category that reached the program's handler (the back-end passes every message
// of a session-less moment on to it).
inline QStringList& Messages() {
  static QStringList messages;
  return messages;
}
inline void CaptureMessage(QtMsgType, const QMessageLogContext&, const QString& message) { Messages() << message; }

class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("QT_QUICK_BACKEND", "software", 1);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    static int argc = 1;
    static char arg0[] = "test_qmlcontrollers";
    static char* argv[] = {arg0, nullptr};
    qInstallMessageHandler(CaptureMessage);
    QLoggingCategory::setFilterRules(QStringLiteral("rovend.gui.info=true"));
    app = std::make_unique<QGuiApplication>(argc, argv);
    QCoreApplication::setOrganizationName("Rovend");
    QCoreApplication::setApplicationName("Rovend");
  }
  void TearDown() override { app.reset(); }
  std::unique_ptr<QGuiApplication> app;
};

class Fixture : public ::testing::Test {
 public:
  void SetUp() override {
    ResetControllerDeviceQueries();
    // far from every earlier test's keys, so the process-wide debounce never links two tests
    Advance(1'000'000);
    QmlController::SetKeyClock([] { return Now(); });
    manager = ControllerManager::GetInstance();
    ASSERT_TRUE(SDL_WasInit(SDL_INIT_GAMECONTROLLER));
    manager->SetAllowJoystickBackgroundEvents(true);
    manager->SetIsAppActive(true);
    manager->creatingControllerMapping(false);
    Pump();
  }
  void TearDown() override {
    DeleteLater();
    pads.clear();
    Pump();
    DeleteLater();
    ResetControllerDeviceQueries();
    QmlController::SetKeyClock(nullptr);
  }

  sdl_test::VirtualController* Attach(uint16_t vendor, uint16_t product, const std::string& name = "Virtual Pad") {
    pads.push_back(std::make_unique<sdl_test::VirtualController>(vendor, product, name));
    EXPECT_TRUE(pads.back()->ok()) << SDL_GetError();
    Pump();
    return pads.back().get();
  }
  void Detach(sdl_test::VirtualController* pad) {
    pad->Detach();
    Pump();
  }
  void Press(sdl_test::VirtualController* pad, int button, bool down) {
    pad->SetButton(button, down);
    Pump();
  }
  void Axis(sdl_test::VirtualController* pad, int axis, int16_t value) {
    pad->SetAxis(axis, value);
    Pump();
  }
  void Pump() { manager->HandleEvents(); }
  static void DeleteLater() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
  // Runs the event loop until `done` holds (a generous deadline).
  static bool WaitFor(const std::function<bool()>& done) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
      if (t.elapsed() > 20000) return false;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
  }

  // Actions at given times on the test clock, with the repeat timer of one controller object fired at its due
  // times in between: a press action (re)starts its delay, each tick restarts it with the then interval.
  class Timeline {
   public:
    explicit Timeline(QmlController* controller) : controller_(controller) {}
    void Press(qint64 at, std::function<void()> action) { actions_.push_back({at, true, std::move(action)}); }
    void Release(qint64 at, std::function<void()> action) { actions_.push_back({at, false, std::move(action)}); }
    void RunUntil(qint64 end) {
      std::stable_sort(actions_.begin(), actions_.end(), [](const Step& a, const Step& b) { return a.at < b.at; });
      size_t next = 0;
      QTimer* timer = controller_->RepeatTimer();
      for (;;) {
        const qint64 action_at = next < actions_.size() ? actions_[next].at : std::numeric_limits<qint64>::max();
        const qint64 tick_at = timer->isActive() ? due_ : std::numeric_limits<qint64>::max();
        const qint64 at = std::min(action_at, tick_at);
        if (at > end) break;
        NowRef() = at;
        if (action_at <= tick_at) {
          const Step& step = actions_[next++];
          step.action();
          if (step.press) due_ = at + timer->interval();
        } else {
          controller_->RepeatTick();
          due_ = at + timer->interval();
        }
      }
      NowRef() = end;
    }

   private:
    struct Step {
      qint64 at;
      bool press;
      std::function<void()> action;
    };
    QmlController* controller_;
    std::vector<Step> actions_;
    qint64 due_ = 0;
  };

  ControllerManager* manager = nullptr;
  std::vector<std::unique_ptr<sdl_test::VirtualController>> pads;
};

// A window that only takes keys.
class KeyWindow : public client_test::NullWindow {
 public:
  explicit KeyWindow(QObject* target) : target_(target) {}
  QObject* keyTarget() const override { return target_; }

 private:
  QObject* target_;
};

// A back-end over a temporary settings store, with the real controller manager and its keys going to `keys`.
class BackendFixture : public client_test::ConfigFolderFixture<Fixture> {
 public:
  void SetUp() override {
    ConfigFolderFixture::SetUp();
    if (HasFatalFailure()) return;
    settings = std::make_unique<Settings>();
    Messages().clear();
  }
  void MakeBackend() {
    BackendPorts ports;
    ports.discovery = std::make_shared<client_test::ScriptedDiscovery>();
    ports.inhibit_sleep = [] {};
    ports.release_sleep = [] {};
    backend = std::make_unique<QmlBackend>(settings.get(), &window, nullptr, ports);
  }
  void TearDown() override {
    backend.reset();
    settings.reset();
    ConfigFolderFixture::TearDown();
  }
  // The controller object of a pad, or null.
  QmlController* Of(sdl_test::VirtualController* pad) const {
    for (QmlController* c : backend->qmlControllers())
      if (c->GetController()->GetDeviceID() == pad->instance_id()) return c;
    return nullptr;
  }
  static QString SdlMappingOf(const QString& guid) {
    char* text = SDL_GameControllerMappingForGUID(SDL_JoystickGetGUIDFromString(guid.toUtf8().constData()));
    if (!text) return {};
    QString result = QString::fromUtf8(text);
    SDL_free(text);
    return result;
  }
  static QString SdlMappingOf(sdl_test::VirtualController* pad) {
    SDL_GameController* c = SDL_GameControllerFromInstanceID(pad->instance_id());
    char* text = c ? SDL_GameControllerMapping(c) : nullptr;
    if (!text) return {};
    QString result = QString::fromUtf8(text);
    SDL_free(text);
    return result;
  }
  static bool Logged(const QString& text) {
    for (const QString& m : Messages())
      if (m.contains(text)) return true;
    return false;
  }

  KeyLog keys;
  KeyWindow window{&keys};
  std::unique_ptr<Settings> settings;
  std::unique_ptr<QmlBackend> backend;
};

}  // namespace qmlcontrollers_test

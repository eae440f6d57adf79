// The window's input through the real X server: keys and clicks sent with XTest reach the stream session while the
// stream has the input and the QML scene otherwise; keys the program posts itself, and mouse presses synthesized from
// touches, never reach the console. Also the shortcuts, the window types, the input grab with its cursor, the
// double-click rule, the geometry kept after leaving fullscreen, and a close the back-end refuses.
#include <QElapsedTimer>
#include <QQuickWindow>
#include <QTest>

#include <memory>

#include "fake_input.h"
#include "fixture.h"

namespace window_test {
namespace {

// Events of the given types that reached an object.
class EventTap : public QObject {
 public:
  EventTap(QObject* target, std::initializer_list<QEvent::Type> types) : types_(types) {
    target->installEventFilter(this);
  }
  int count(QEvent::Type type) const { return seen_.count(type); }
  QList<QEvent::Type> seen_;

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    if (types_.contains(e->type())) seen_ << e->type();
    return false;
  }

 private:
  QList<QEvent::Type> types_;
};

class InputTest : public WindowTest {
 protected:
  void Open() {
    s_ = settings(RenderBackend::OpenGL);
    window_ = std::make_unique<QmlMainWindow>(s_.get(), false, recording_ports(&record_));
    window_->show();
    ASSERT_TRUE(pump_until([&] { return window_->isExposed(); }));
  }
  void Attach() { record_.backend->attach(&session_); }
  bool Activate() {
    window_->requestActivate();
    return pump_until([&] { return window_->isActive(); });
  }
  bool SessionSaw(const QString& what, int times = 1) {
    return pump_until([&] { return session_.inputs.count(what) >= times; }, 5000);
  }

  std::unique_ptr<Settings> s_;
  PortRecord record_;
  FakeSession session_;
  std::unique_ptr<QmlMainWindow> window_;
};

const QString kReturnDown = QStringLiteral("key %1 %2").arg(int(QEvent::KeyPress)).arg(int(Qt::Key_Return));
const QString kReturnUp = QStringLiteral("key %1 %2").arg(int(QEvent::KeyRelease)).arg(int(Qt::Key_Return));
const QString kLeftDown = QStringLiteral("press %1").arg(int(Qt::LeftButton));
const QString kLeftUp = QStringLiteral("release %1").arg(int(Qt::LeftButton));

TEST_F(InputTest, WindowSystemInputReachesTheSessionAndPostedKeysTheScene) {
  FakeInput x;
  ASSERT_TRUE(x.ok());
  Open();
  Attach();
  ASSERT_TRUE(Activate());
  EventTap scene(window_->quickWindow(), {QEvent::KeyPress, QEvent::MouseButtonPress});

  x.key(0xff0d, true);
  x.key(0xff0d, false);
  EXPECT_TRUE(SessionSaw(kReturnDown));
  EXPECT_TRUE(SessionSaw(kReturnUp));

  // a key the program posts itself goes to the QML scene, never to the console
  QCoreApplication::postEvent(window_.get(), new QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier));
  EXPECT_TRUE(pump_until([&] { return scene.count(QEvent::KeyPress) == 1; }));
  EXPECT_EQ(session_.inputs.filter("key").size(), 2);

  const QPoint middle = window_->mapToGlobal(QPoint(320, 180));
  x.move(middle);
  x.button(true);
  x.move(middle + QPoint(10, 5));
  x.button(false);
  EXPECT_TRUE(SessionSaw(kLeftDown));
  EXPECT_TRUE(SessionSaw(kLeftUp));
  const QString move = QStringLiteral("move %1x%2").arg(window_->width()).arg(window_->height());
  EXPECT_TRUE(SessionSaw(move));
  EXPECT_EQ(scene.count(QEvent::MouseButtonPress), 0);

  // while the interface holds the input, the scene gets it
  window_->grabInput();
  x.button(true);
  x.button(false);
  EXPECT_TRUE(pump_until([&] { return scene.count(QEvent::MouseButtonPress) == 1; }));
  EXPECT_EQ(session_.inputs.count(kLeftDown), 1);
}

// A page that takes the keys itself (focused by its stack view, as the client's pages are) has the keyboard focus in
// the active window without a click: keys pressed at the keyboard reach its handler.
TEST_F(InputTest, KeysReachTheFocusedPageWithoutAClick) {
  FakeInput x;
  ASSERT_TRUE(x.ok());
  s_ = settings(RenderBackend::OpenGL);
  WindowPorts ports = recording_ports(&record_);
  ports.main_qml = QUrl(QStringLiteral("qrc:/Keys.qml"));
  window_ = std::make_unique<QmlMainWindow>(s_.get(), false, std::move(ports));
  window_->show();
  ASSERT_TRUE(pump_until([&] { return window_->isExposed(); }));
  QQuickItem* root = window_->rootItem();
  ASSERT_NE(root, nullptr);
  const auto focused = [&] { return root->property("pageFocused").toBool(); };
  const auto saw = [&](Qt::Key key) {
    return pump_until([&] { return root->property("keys").toList().contains(QVariant(int(key))); }, 5000);
  };
  ASSERT_TRUE(Activate());
  EXPECT_TRUE(pump_until(focused)) << "the page has no keyboard focus in the active window";
  x.key(0xff0d, true);  // Return
  x.key(0xff0d, false);
  EXPECT_TRUE(saw(Qt::Key_Return));
  x.key(0xff1b, true);  // Escape
  x.key(0xff1b, false);
  EXPECT_TRUE(saw(Qt::Key_Escape));
  EXPECT_EQ(root->property("keys").toList().size(), 2);
}

TEST_F(InputTest, TouchesReachTheSessionAndMousePressesMadeFromThemAreDropped) {
  Open();
  Attach();
  // The test's own device, taken down (and unregistered) with the test: Qt never frees one made this way.
  const std::unique_ptr<QPointingDevice> owned_touch(QTest::createTouchDevice());
  QPointingDevice* touch = owned_touch.get();
  EventTap scene(window_->quickWindow(), {QEvent::MouseButtonPress, QEvent::TouchBegin});
  EventTap mice(window_.get(), {QEvent::MouseButtonPress});
  QTest::touchEvent(window_.get(), touch).press(0, QPoint(50, 50));
  QTest::touchEvent(window_.get(), touch).release(0, QPoint(50, 50));
  pump_until([] { return false; }, 100);
  EXPECT_EQ(session_.inputs.filter("touch").size(), 2);
  EXPECT_EQ(session_.inputs.filter("press").size(), 0);

  // without the stream the touch goes to the scene; the mouse press Qt makes of it is dropped
  window_->grabInput();
  QTest::touchEvent(window_.get(), touch).press(0, QPoint(60, 60));
  QTest::touchEvent(window_.get(), touch).release(0, QPoint(60, 60));
  pump_until([] { return false; }, 100);
  EXPECT_EQ(scene.count(QEvent::TouchBegin), 1);
  EXPECT_EQ(mice.count(QEvent::MouseButtonPress), 1);  // made by Qt from the touch...
  EXPECT_EQ(scene.count(QEvent::MouseButtonPress), 0);  // ...and consumed
  EXPECT_EQ(session_.inputs.filter("press").size(), 0);
}

TEST_F(InputTest, Shortcuts) {
  Open();
  Attach();
  struct Case {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    bool has_video;
    QmlMainWindow::VideoMode before, after;
    bool taken;
  };
  using VM = QmlMainWindow::VideoMode;
  const Case cases[] = {
      {"Ctrl+S", Qt::Key_S, Qt::ControlModifier, true, VM::Normal, VM::Stretch, true},
      {"Ctrl+S again", Qt::Key_S, Qt::ControlModifier, true, VM::Stretch, VM::Normal, true},
      {"Ctrl+S after Ctrl+Z", Qt::Key_S, Qt::ControlModifier, true, VM::Zoom, VM::Stretch, true},
      {"Ctrl+Z", Qt::Key_Z, Qt::ControlModifier, true, VM::Normal, VM::Zoom, true},
      {"Ctrl+Alt+Z", Qt::Key_Z, Qt::ControlModifier | Qt::AltModifier, true, VM::Zoom, VM::Normal, true},
      {"Ctrl+S without video", Qt::Key_S, Qt::ControlModifier, false, VM::Zoom, VM::Zoom, true},
      {"S alone", Qt::Key_S, Qt::NoModifier, true, VM::Normal, VM::Normal, false},
      {"Shift+F11", Qt::Key_F11, Qt::ShiftModifier, true, VM::Normal, VM::Normal, false},
      {"Ctrl+X", Qt::Key_X, Qt::ControlModifier, true, VM::Normal, VM::Normal, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    window_->stream().setHasVideoForTesting(c.has_video);
    window_->setVideoMode(c.before);
    QKeyEvent e(QEvent::KeyPress, c.key, c.mods);
    EXPECT_EQ(window_->handleShortcut(&e), c.taken);
    EXPECT_EQ(window_->videoMode(), c.after);
  }
  EXPECT_EQ(window_->windowStates() & Qt::WindowFullScreen, 0);

  int menus = 0;
  QObject::connect(window_.get(), &QmlMainWindow::menuRequested, [&] { ++menus; });
  QKeyEvent menu(QEvent::KeyPress, Qt::Key_O, Qt::ControlModifier);
  EXPECT_TRUE(window_->handleShortcut(&menu));
  EXPECT_EQ(menus, 1);
  QKeyEvent mute(QEvent::KeyPress, Qt::Key_M, Qt::ControlModifier);
  EXPECT_TRUE(window_->handleShortcut(&mute));
  EXPECT_EQ(session_.inputs.count("mute"), 1);

  // a shortcut key press is consumed, never handed to the session
  QKeyEvent stretch(QEvent::KeyPress, Qt::Key_S, Qt::ControlModifier);
  QCoreApplication::sendEvent(window_.get(), &stretch);
  EXPECT_TRUE(session_.inputs.filter("key").isEmpty());

  QKeyEvent f11(QEvent::KeyPress, Qt::Key_F11, Qt::NoModifier);
  EXPECT_TRUE(window_->handleShortcut(&f11));
  EXPECT_TRUE(window_->windowStates() & Qt::WindowFullScreen);
  EXPECT_TRUE(window_->handleShortcut(&f11));
  EXPECT_FALSE(window_->windowStates() & Qt::WindowFullScreen);
}

TEST_F(InputTest, CtrlShiftQClosesLikeCtrlQUnlessTheBackEndRefuses) {
  Open();
  record_.backend->allow_close = false;
  QKeyEvent quit(QEvent::KeyPress, Qt::Key_Q, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_TRUE(window_->handleShortcut(&quit));
  pump_until([] { return false; }, 100);
  EXPECT_TRUE(window_->isVisible());
  record_.backend->allow_close = true;
  EXPECT_TRUE(window_->handleShortcut(&quit));
  EXPECT_TRUE(pump_until([&] { return !window_->isVisible(); }));
}

TEST_F(InputTest, WindowTypes) {
  Open();
  using VM = QmlMainWindow::VideoMode;
  struct Case {
    WindowType type;
    bool fullscreen;
    VM mode;
    int emitted;
  };
  const Case cases[] = {
      {WindowType::AdjustManually, false, VM::Zoom, 0}, {static_cast<WindowType>(9), false, VM::Zoom, 0},
      {WindowType::SelectedResolution, false, VM::Normal, 1}, {WindowType::CustomResolution, false, VM::Normal, 1},
      {WindowType::Fullscreen, true, VM::Normal, 1}, {WindowType::Zoom, true, VM::Zoom, 1},
      {WindowType::Stretch, true, VM::Stretch, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.type));
    window_->normalTime();
    window_->setVideoMode(VM::Zoom);
    int changes = 0;
    auto conn = QObject::connect(window_.get(), &QmlMainWindow::videoModeChanged, [&] { ++changes; });
    window_->updateWindowType(c.type);
    QObject::disconnect(conn);
    EXPECT_EQ(bool(window_->windowStates() & Qt::WindowFullScreen), c.fullscreen);
    EXPECT_EQ(window_->videoMode(), c.mode);
    EXPECT_EQ(changes, c.emitted);
  }
}

TEST_F(InputTest, GrabsAreCountedAndKeepTheConsoleBlocked) {
  Open();
  Attach();
  window_->stream().setHasVideoForTesting(true);
  window_->grabInput();
  window_->grabInput();
  EXPECT_EQ(session_.input_block, InputBlock::kIdle);
  EXPECT_EQ(window_->cursor().shape(), Qt::ArrowCursor);
  window_->releaseInput();
  EXPECT_EQ(window_->inputGrabCount(), 1);
  EXPECT_EQ(session_.input_block, InputBlock::kIdle);
  EXPECT_EQ(window_->cursor().shape(), Qt::ArrowCursor);
  const int sent = session_.feedback_sent;
  window_->releaseInput();
  EXPECT_EQ(session_.input_block, InputBlock::kIdleUntilReleased);
  EXPECT_EQ(session_.feedback_sent, sent + 1);
  EXPECT_EQ(window_->cursor().shape(), Qt::BlankCursor);
  window_->releaseInput();  // no grab left: nothing
  EXPECT_EQ(window_->inputGrabCount(), 0);
  EXPECT_EQ(session_.feedback_sent, sent + 1);
}

TEST_F(InputTest, DoubleClickTogglesFullscreenOnlyWithTheSettingASessionAndNoGrab) {
  struct Case {
    bool setting, session, grab, fullscreen;
  };
  const Case cases[] = {{true, true, false, true}, {false, true, false, false}, {true, false, false, false},
                        {true, true, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.setting << c.session << c.grab);
    Open();
    s_->GetSettings()->setValue("settings/fullscreen_doubleclick", c.setting);
    if (c.session) Attach();
    if (c.grab) window_->grabInput();
    const QPointF at(20, 20);
    QMouseEvent click(QEvent::MouseButtonDblClick, at, at, window_->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(window_.get(), &click);
    EXPECT_EQ(bool(window_->windowStates() & Qt::WindowFullScreen), c.fullscreen);
    EXPECT_TRUE(session_.inputs.isEmpty());
    window_.reset();
  }
}

TEST_F(InputTest, NoGeometryIsStoredWithinASecondOfLeavingFullscreen) {
  Open();
  window_->setGeometry(50, 60, 400, 300);
  ASSERT_TRUE(pump_until([&] { return s_->GetGeometry().size() == QSize(400, 300); }));
  window_->fullscreenTime();
  QElapsedTimer since_normal;
  since_normal.start();
  window_->normalTime();
  window_->setGeometry(50, 60, 420, 310);
  ASSERT_TRUE(pump_until([&] { return window_->geometry().size() == QSize(420, 310); }));
  // Only a resize seen within the second says anything (a loaded machine may take longer to show it).
  if (since_normal.elapsed() < 1000) {
    EXPECT_EQ(s_->GetGeometry().size(), QSize(400, 300));
  }
  // the second after leaving fullscreen has passed: changes are stored again
  pump_until([] { return false; }, 1200);
  window_->setGeometry(50, 60, 440, 320);
  EXPECT_TRUE(pump_until([&] { return s_->GetGeometry().size() == QSize(440, 320); }));
}

}  // namespace
}  // namespace window_test

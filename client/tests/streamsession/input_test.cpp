// Keys, the mouse and a touch screen as a controller, read through the session's recorder: the default key map's
// buttons, triggers and stick directions, the mouse as the touchpad, and screen touches with the edge and second-tap
// clicks.
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QTouchEvent>

#include "fixture.h"

namespace {

using stream_test::SessionTest;

constexpr uint32_t kCross = 0x1, kTouchpad = 0x4000;

struct Touch {
  int x, y;
  bool operator==(const Touch&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Touch& t) { return o << "(" << t.x << ", " << t.y << ")"; }

class Input : public SessionTest {
 protected:
  void TearDown() override {
    session.reset();
    SessionTest::TearDown();
  }
  void Open(RovendTarget target = ROVEND_TARGET_PS5_1) {
    StreamSessionConnectInfo info = Info(p3::lo_addr(151), target);
    StreamSessionEnv env;
    env.state_recorder = [this](const rovend_controller_state_t& s) { sent.push_back(s); };
    env.clock_ms = [this] { return now_ms; };
    session = std::make_unique<StreamSession>(info, nullptr, env);
    sent.clear();
  }
  void Key(Qt::Key key, bool press, bool repeat = false) {
    QKeyEvent e(press ? QEvent::KeyPress : QEvent::KeyRelease, key, Qt::NoModifier, QString(), repeat);
    session->HandleKeyboardEvent(&e);
  }
  void Mouse(QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons held, double w = 800,
             double h = 600) {
    QMouseEvent e(type, at, at, at, button, held, Qt::NoModifier);
    if (type == QEvent::MouseMove)
      session->HandleMouseMoveEvent(&e, w, h);
    else if (type == QEvent::MouseButtonPress)
      session->HandleMousePressEvent(&e);
    else
      session->HandleMouseReleaseEvent(&e);
  }
  void Fingers(QList<QEventPoint> points, double w = 1000, double h = 500) {
    QTouchEvent e(QEvent::TouchUpdate, &device, Qt::NoModifier, points);
    session->HandleTouchEvent(&e, w, h);
  }
  static QEventPoint Point(int id, QEventPoint::State state, double x, double y) {
    return QEventPoint(id, state, QPointF(x, y), QPointF(x, y));
  }
  std::vector<Touch> Touches() const {
    std::vector<Touch> t;
    for (const auto& touch : sent.back().touches)
      if (touch.id >= 0) t.push_back({touch.x, touch.y});
    return t;
  }

  QPointingDevice device{"test touch screen", 7, QInputDevice::DeviceType::TouchScreen,
                         QPointingDevice::PointerType::Finger, QInputDevice::Capability::Position, 5, 0};
  std::int64_t now_ms = 100000;
  std::unique_ptr<StreamSession> session;
  std::vector<rovend_controller_state_t> sent;
};

TEST_F(Input, KeysOfTheDefaultMapDriveButtonsTriggersAndSticks) {
  Open();
  struct Step {
    Qt::Key key;
    bool press, repeat;
    size_t sent;  // states sent so far
    uint32_t buttons;
    int l2, left_x, right_y;
  };
  const Step steps[] = {
      {Qt::Key_Return, true, false, 1, kCross, 0, 0, 0},
      {Qt::Key_Return, true, true, 1, kCross, 0, 0, 0},  // auto-repeat: nothing sent
      {Qt::Key_Return, false, false, 2, 0, 0, 0, 0},
      {Qt::Key_F12, true, false, 2, 0, 0, 0, 0},  // not in the map
      {Qt::Key_1, true, false, 3, 0, 255, 0, 0},
      {Qt::Key_1, false, false, 4, 0, 0, 0, 0},
      {Qt::Key_BracketRight, true, false, 5, 0, 0, 32767, 0},   // left stick right
      {Qt::Key_BracketLeft, true, false, 6, 0, 0, -32767, 0},   // left stick left: the last key decides
      {Qt::Key_BracketRight, false, false, 7, 0, 0, 0, 0},      // one release zeroes the axis
      {Qt::Key_PageUp, true, false, 8, 0, 0, 0, -32767},        // right stick up
      {Qt::Key_PageUp, false, false, 9, 0, 0, 0, 0},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << "key " << s.key << (s.press ? " press" : " release"));
    Key(s.key, s.press, s.repeat);
    ASSERT_EQ(sent.size(), s.sent);
    EXPECT_EQ(sent.back().buttons, s.buttons);
    EXPECT_EQ(sent.back().l2_state, s.l2);
    EXPECT_EQ(sent.back().left_x, s.left_x);
    EXPECT_EQ(sent.back().right_y, s.right_y);
  }
}

TEST_F(Input, KeysAreIgnoredWhenTheKeyboardIsOff) {
  settings->SetKeyboardEnabled(false);
  Open();
  Key(Qt::Key_Return, true);
  EXPECT_TRUE(sent.empty());
}

TEST_F(Input, ALeftDragToTheMiddleTouchesTheTouchpadMiddle) {
  struct Case {
    RovendTarget target;
    Touch middle;
  };
  for (const Case& c : {Case{ROVEND_TARGET_PS5_1, {959, 539}}, Case{ROVEND_TARGET_PS4_10, {960, 471}}}) {
    SCOPED_TRACE(c.target);
    Open(c.target);
    Mouse(QEvent::MouseButtonPress, {10, 10}, Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(sent.back().buttons, 0u);  // the left button presses no touchpad button
    Mouse(QEvent::MouseMove, {400, 300}, Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(Touches(), (std::vector<Touch>{c.middle}));
    Mouse(QEvent::MouseMove, {900, -5}, Qt::NoButton, Qt::LeftButton);  // outside: clamped to the edge
    const Touch corner = c.target == ROVEND_TARGET_PS5_1 ? Touch{1919, 0} : Touch{1920, 0};
    EXPECT_EQ(Touches(), (std::vector<Touch>{corner}));
    Mouse(QEvent::MouseButtonRelease, {900, 0}, Qt::LeftButton, Qt::NoButton);
    EXPECT_TRUE(Touches().empty());
    session.reset();
  }
}

TEST_F(Input, OtherMouseButtonsPressTheTouchpadAndAnyReleaseLetsItGo) {
  Open();
  Mouse(QEvent::MouseButtonPress, {1, 1}, Qt::LeftButton, Qt::LeftButton);
  Mouse(QEvent::MouseButtonPress, {1, 1}, Qt::RightButton, Qt::LeftButton | Qt::RightButton);
  EXPECT_EQ(sent.back().buttons, kTouchpad);
  // a move with two buttons held is no drag
  Mouse(QEvent::MouseMove, {400, 300}, Qt::NoButton, Qt::LeftButton | Qt::RightButton);
  EXPECT_TRUE(Touches().empty());
  Mouse(QEvent::MouseButtonRelease, {1, 1}, Qt::LeftButton, Qt::RightButton);
  EXPECT_EQ(sent.back().buttons, 0u);
}

TEST_F(Input, AWindowWithoutAreaMapsNoPositionButStillSends) {
  Open();
  for (auto [w, h] : {std::pair{0.0, 600.0}, std::pair{800.0, 0.0}}) {
    const size_t before = sent.size();
    Mouse(QEvent::MouseMove, {400, 300}, Qt::NoButton, Qt::LeftButton, w, h);
    Fingers({Point(1, QEventPoint::State::Pressed, 5, 5)}, w, h);
    EXPECT_EQ(sent.size(), before + 2);
    EXPECT_TRUE(Touches().empty());
  }
}

TEST_F(Input, MouseEventsDoNothingWhenTheMouseIsNoTouchpad) {
  settings->SetMouseTouchEnabled(false);
  Open();
  Mouse(QEvent::MouseButtonPress, {1, 1}, Qt::RightButton, Qt::RightButton);
  Mouse(QEvent::MouseMove, {400, 300}, Qt::NoButton, Qt::LeftButton);
  EXPECT_TRUE(sent.empty());
}

TEST_F(Input, TouchesAtTheEdgeClickTheTouchpadForThatEvent) {
  Open();
  Fingers({Point(1, QEventPoint::State::Pressed, 30, 250)});  // 3 % of the width
  EXPECT_EQ(sent.back().buttons, kTouchpad);
  EXPECT_EQ(Touches(), (std::vector<Touch>{{57, 539}}));
  Fingers({Point(1, QEventPoint::State::Updated, 500, 250)});
  EXPECT_EQ(sent.back().buttons, 0u);
  EXPECT_EQ(Touches(), (std::vector<Touch>{{959, 539}}));
  Fingers({Point(1, QEventPoint::State::Released, 500, 250)});
  EXPECT_TRUE(Touches().empty());
  Fingers({});  // no points: only the touchpad button is cleared, and the state still goes out
  EXPECT_EQ(sent.size(), 4u);
}

TEST_F(Input, ASecondTapWithinHalfASecondClicks) {
  for (auto [gap, click] : {std::pair{300, true}, std::pair{499, true}, std::pair{600, false}}) {
    SCOPED_TRACE(gap);
    Open();
    Fingers({Point(1, QEventPoint::State::Pressed, 500, 250)});
    EXPECT_EQ(sent.back().buttons, 0u);
    Fingers({Point(1, QEventPoint::State::Released, 500, 250)});
    now_ms += gap;
    Fingers({Point(2, QEventPoint::State::Pressed, 500, 250)});
    EXPECT_EQ(sent.back().buttons, click ? kTouchpad : 0u);
    session.reset();
  }
}

TEST_F(Input, AThirdFingerIsSkippedUntilASlotIsFree) {
  Open();
  Fingers({Point(1, QEventPoint::State::Pressed, 200, 250), Point(2, QEventPoint::State::Pressed, 400, 250)});
  Fingers({Point(3, QEventPoint::State::Pressed, 600, 250)});
  EXPECT_EQ(Touches().size(), 2u);
  Fingers({Point(1, QEventPoint::State::Released, 200, 250)});
  EXPECT_EQ(Touches(), (std::vector<Touch>{{767, 539}}));
  Fingers({Point(3, QEventPoint::State::Updated, 600, 250)});
  EXPECT_EQ(Touches().size(), 2u);
  // the second finger is held, so the third finger's start is no first tap
  EXPECT_EQ(sent.back().buttons, 0u);
}

TEST_F(Input, AGrabForgetsHeldKeysAndTheDragStartsAfresh) {
  Open();
  Mouse(QEvent::MouseMove, {400, 300}, Qt::NoButton, Qt::LeftButton);
  session->SetInputGrabbed(true);
  session->SetInputGrabbed(false);
  Mouse(QEvent::MouseMove, {200, 300}, Qt::NoButton, Qt::LeftButton);
  EXPECT_EQ(Touches(), (std::vector<Touch>{{479, 539}}));
}

}  // namespace

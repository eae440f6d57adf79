// Game controllers as interface keys: SDL2 virtual joysticks through the real controller manager into QmlController,
// the keys recorded by a receiving object, the repeat timer driven as a timeline on the test clock.
#include "fixture.h"

#include <QQuickWindow>

namespace {

using sdl_test::VirtualController;
using qmlcontrollers_test::Fixture;
using qmlcontrollers_test::KeyLog;
using qmlcontrollers_test::Advance;
using qmlcontrollers_test::Now;

constexpr int kDown = SDL_CONTROLLER_BUTTON_DPAD_DOWN;
constexpr int kCross = SDL_CONTROLLER_BUTTON_A;

class Keys : public Fixture {
 protected:
  // A controller object over a fresh pad, its keys going to `target`.
  std::unique_ptr<QmlController> Wrap(VirtualController* pad, uint32_t menu = 0) {
    return std::make_unique<QmlController>(manager->OpenController(pad->instance_id()), menu, &target, nullptr);
  }
  // The times (from `start`) at which `key` was pressed.
  std::vector<qint64> PressTimes(int key, qint64 start) const {
    std::vector<qint64> times;
    for (const auto& k : target.keys)
      if (k.press && k.key == key) times.push_back(k.at - start);
    return times;
  }
  KeyLog target;
};

TEST_F(Keys, HoldingDownRepeatsAfter250msThenEvery80msFiftyTimes) {
  for (qint64 hold : {1000, 10000}) {
    SCOPED_TRACE(hold);
    target.keys.clear();
    VirtualController* pad = Attach(0x054c, 0x0ce6);
    auto qc = Wrap(pad);
    Timeline line(qc.get());
    const qint64 start = Now();
    line.Press(start, [&] { Press(pad, kDown, true); });
    line.Release(start + hold, [&] { Press(pad, kDown, false); });
    line.RunUntil(start + hold + 5000);
    std::vector<qint64> expected{0};
    for (qint64 t = 250; t < hold && expected.size() < 51; t += 80) expected.push_back(t);
    EXPECT_EQ(PressTimes(Qt::Key_Down, start), expected);
    if (hold == 10000) {
      EXPECT_EQ(expected.size(), 51u);
      EXPECT_EQ(expected.back(), 250 + 49 * 80);
    }
    EXPECT_FALSE(qc->RepeatTimer()->isActive());
    // every press is followed by its release, without modifiers and not marked as repeats
    EXPECT_EQ(target.keys.size(), 2 * expected.size());
    for (const auto& k : target.keys) {
      EXPECT_EQ(k.modifiers, Qt::NoModifier);
      EXPECT_FALSE(k.autorepeat);
    }
  }
}

TEST_F(Keys, LeftStickPastItsThresholdActsAsTheDpad) {
  struct Case {
    int axis;
    int16_t value;
    int key;  // 0: no key
  };
  const Case cases[] = {
      {SDL_CONTROLLER_AXIS_LEFTY, 32767, Qt::Key_Down}, {SDL_CONTROLLER_AXIS_LEFTY, 30000, 0},
      {SDL_CONTROLLER_AXIS_LEFTY, 30001, Qt::Key_Down}, {SDL_CONTROLLER_AXIS_LEFTY, -32768, Qt::Key_Up},
      {SDL_CONTROLLER_AXIS_LEFTX, -30001, Qt::Key_Left}, {SDL_CONTROLLER_AXIS_LEFTX, 32767, Qt::Key_Right},
      {SDL_CONTROLLER_AXIS_RIGHTY, 32767, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.axis << " " << c.value);
    target.keys.clear();
    VirtualController* pad = Attach(0x054c, 0x0ce6);
    auto qc = Wrap(pad);
    Timeline line(qc.get());
    const qint64 start = Now();
    line.Press(start, [&] { Axis(pad, c.axis, c.value); });
    line.Release(start + 400, [&] { Axis(pad, c.axis, 0); });
    line.RunUntil(start + 2000);
    if (c.key == 0) {
      EXPECT_TRUE(target.keys.empty());
    } else {
      // the same timeline as the D-pad: at once, 250 ms and 330 ms, then nothing after the stick is back
      EXPECT_EQ(PressTimes(c.key, start), (std::vector<qint64>{0, 250, 330}));
    }
  }
}

TEST_F(Keys, TheLastPressedButtonRepeatsUntilItIsReleased) {
  VirtualController* pad = Attach(0x054c, 0x0ce6);
  auto qc = Wrap(pad);
  Timeline line(qc.get());
  const qint64 start = Now();
  line.Press(start, [&] { Press(pad, kDown, true); });
  line.Press(start + 100, [&] { Press(pad, kCross, true); });
  line.Release(start + 500, [&] { Press(pad, kDown, false); });  // not the repeating one: the repeat goes on
  line.Release(start + 700, [&] { Press(pad, kCross, false); });
  line.RunUntil(start + 3000);
  EXPECT_EQ(PressTimes(Qt::Key_Down, start), (std::vector<qint64>{0}));
  EXPECT_EQ(PressTimes(Qt::Key_Return, start), (std::vector<qint64>{100, 350, 430, 510, 590, 670}));
}

TEST_F(Keys, ASecondKeyOfTheSameModelWithin49msIsDropped) {
  // two pads of one model: the debounce is by VID/PID and key, not by device
  for (qint64 gap : {49, 50}) {
    SCOPED_TRACE(gap);
    target.keys.clear();
    VirtualController* a = Attach(0x054c, 0x0ce6);
    VirtualController* b = Attach(0x054c, 0x0ce6);
    VirtualController* other = Attach(0x045e, 0x02ea);
    auto qa = Wrap(a), qb = Wrap(b), qo = Wrap(other);
    const qint64 start = Now();
    Press(a, kCross, true);
    Advance(gap);
    Press(b, kCross, true);
    Press(other, kCross, true);  // another model is not held back
    Press(a, kDown, true);       // nor another key
    const std::vector<qint64> returns =
        gap == 49 ? std::vector<qint64>{0, gap} : std::vector<qint64>{0, gap, gap};
    EXPECT_EQ(PressTimes(Qt::Key_Return, start), returns);
    EXPECT_EQ(PressTimes(Qt::Key_Down, start), (std::vector<qint64>{gap}));
    // a dropped key does not renew the time: 50 ms after the first, the same key passes again
    Press(b, kCross, false);
    Advance(50 - gap);
    Press(b, kCross, true);
    EXPECT_EQ(PressTimes(Qt::Key_Return, start).back(), 50);
    Advance(1000);
  }
}

TEST_F(Keys, AControllerWithoutAHandleDebouncesUnderItsKeyAlone) {
  // device ids that no joystick has: the controllers open without an SDL handle and with empty texts
  Controller* lone1 = manager->OpenController(990001);
  Controller* lone2 = manager->OpenController(990002);
  ASSERT_TRUE(lone1->GetVIDPIDString().isEmpty());
  QmlController q1(lone1, 0, &target, nullptr), q2(lone2, 0, &target, nullptr);
  VirtualController* pad = Attach(0x054c, 0x0ce6);
  auto qp = Wrap(pad);
  const qint64 start = Now();
  q1.sendKey(Qt::Key_Return, Qt::NoModifier);
  Advance(10);
  q2.sendKey(Qt::Key_Return, Qt::NoModifier);  // ":16777220" again: dropped
  Press(pad, kCross, true);                      // "0x054c:0x0ce6:16777220": sent
  EXPECT_EQ(PressTimes(Qt::Key_Return, start), (std::vector<qint64>{0, 10}));
}

TEST_F(Keys, AFocusedQuickWindowTakesPlainKeysAndTheMainWindowTakesShortcuts) {
  QQuickWindow window;
  KeyLog in_window;
  window.installEventFilter(&in_window);
  window.resize(200, 100);
  window.show();
  window.requestActivate();
  ASSERT_TRUE(WaitFor([&] { return QGuiApplication::focusWindow() == &window; }));
  VirtualController* pad = Attach(0x054c, 0x0ce6);
  auto qc = Wrap(pad);
  qc->sendKey(Qt::Key_Up, Qt::NoModifier);
  qc->sendKey(Qt::Key_O, Qt::ControlModifier);
  ASSERT_EQ(in_window.keys.size(), 2u);
  EXPECT_EQ(in_window.keys[0].key, Qt::Key_Up);
  EXPECT_TRUE(in_window.keys[0].press);
  EXPECT_FALSE(in_window.keys[1].press);
  ASSERT_EQ(target.keys.size(), 2u);
  EXPECT_EQ(target.keys[0].key, Qt::Key_O);
  EXPECT_EQ(target.keys[0].modifiers, Qt::ControlModifier);
  EXPECT_EQ(target.keys[1].modifiers, Qt::NoModifier);  // the release carries no modifiers
  // the main window is a plain QWindow: with it focused, plain keys go to the target as well
  QWindow main_window;
  main_window.resize(200, 100);
  main_window.show();
  main_window.requestActivate();
  ASSERT_TRUE(WaitFor([&] { return QGuiApplication::focusWindow() == &main_window; }));
  Advance(100);
  qc->sendKey(Qt::Key_Up, Qt::NoModifier);
  EXPECT_EQ(target.keys.size(), 4u);
  EXPECT_EQ(target.keys[2].key, Qt::Key_Up);
}

}  // namespace

[[maybe_unused]] static auto* const qt_env =
    ::testing::AddGlobalTestEnvironment(new qmlcontrollers_test::QtEnvironment);

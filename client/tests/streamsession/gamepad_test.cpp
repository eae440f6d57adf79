// The one controller state the console receives, read through the session's recorder, with game controllers as SDL2
// virtual joysticks: the d-pad touch mode and its toggle, the input grab, the controllers' coming and going.
#include "fixture.h"
#include "probe.h"
#include "sdl_support/virtual_controller.h"

namespace {

using sdl_test::VirtualController;
using stream_test::SessionTest;
using stream_test::Spin;
using stream_test::SpinUntil;

constexpr uint32_t kLeft = 0x10, kUp = 0x40, kCross = 0x1;

struct Touch {
  int x, y;
  bool operator==(const Touch&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Touch& t) { return o << "(" << t.x << ", " << t.y << ")"; }

class Gamepads : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    pad = std::make_unique<VirtualController>(0x045e, 0x02ea);
    ASSERT_TRUE(pad->ok());
    manager->HandleEvents();
  }
  void TearDown() override {
    session.reset();
    pad.reset();
    manager->HandleEvents();
    SessionTest::TearDown();
  }
  void Open(RovendTarget target = ROVEND_TARGET_PS4_10, uint16_t increment = 30,
            std::array<uint32_t, 4> shortcuts = {0x100, 0x200, 0x40, 0}) {
    StreamSessionConnectInfo info = Info(p3::lo_addr(150), target);
    info.dpad_touch_increment = increment;
    info.dpad_touch_shortcuts = shortcuts;
    StreamSessionEnv env;
    env.timings.dpad_step_ms = 1000000;  // steps come only from state changes here
    env.timings.dpad_release_ms = 150;
    env.timings.greeting_ms = 100;
    env.state_recorder = [this](const rovend_controller_state_t& s) { sent.push_back(s); };
    session = std::make_unique<StreamSession>(info, nullptr, env);
  }
  // A button of the pad pressed or released, straight to the manager's router.
  void Press(int button, bool down) {
    SDL_Event e;
    SDL_zero(e);
    e.type = down ? SDL_CONTROLLERBUTTONDOWN : SDL_CONTROLLERBUTTONUP;
    e.cbutton.which = pad->instance_id();
    e.cbutton.button = static_cast<uint8_t>(button);
    e.cbutton.state = down ? SDL_PRESSED : SDL_RELEASED;
    manager->ControllerEvent(e);
  }
  uint32_t Buttons() const { return sent.back().buttons; }
  std::vector<Touch> Touches() const {
    std::vector<Touch> t;
    for (const auto& touch : sent.back().touches)
      if (touch.id >= 0) t.push_back({touch.x, touch.y});
    return t;
  }
  void ModeOn() {
    Press(SDL_CONTROLLER_BUTTON_LEFTSHOULDER, true);
    Press(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, true);
    Press(SDL_CONTROLLER_BUTTON_DPAD_UP, true);
    Press(SDL_CONTROLLER_BUTTON_DPAD_UP, false);
    Press(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, false);
    Press(SDL_CONTROLLER_BUTTON_LEFTSHOULDER, false);
    // the touch the toggle started is lifted after the release delay
    ASSERT_TRUE(SpinUntil([&] { return Touches().empty(); }));
  }

  std::unique_ptr<VirtualController> pad;
  std::unique_ptr<StreamSession> session;
  std::vector<rovend_controller_state_t> sent;
};

TEST_F(Gamepads, ToggleCombinationSwitchesOncePerHold) {
  Open();
  ASSERT_FALSE(sent.empty()) << "a state goes out at construction";
  Press(SDL_CONTROLLER_BUTTON_LEFTSHOULDER, true);
  Press(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, true);
  Press(SDL_CONTROLLER_BUTTON_DPAD_UP, true);
  // on, and the same merge starts a touch at the top edge; up does not reach the console as a button
  EXPECT_EQ(Touches(), (std::vector<Touch>{{960, 0}}));
  EXPECT_EQ(Buttons(), 0x300u);
  // held on: another change of the pad does not switch it again, and up moves the touch
  Press(SDL_CONTROLLER_BUTTON_A, true);
  EXPECT_EQ(Touches(), (std::vector<Touch>{{960, 0}}));
  EXPECT_EQ(Buttons(), 0x300u | kCross);
  Press(SDL_CONTROLLER_BUTTON_A, false);
  // releasing one of the three and pressing it again switches the mode off: up is a button again
  Press(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, false);
  Press(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, true);
  EXPECT_EQ(Buttons(), 0x300u | kUp);
}

TEST_F(Gamepads, DpadReachesTheConsoleAsButtonsWithoutTheMode) {
  struct Case {
    const char* name;
    uint16_t increment;
    std::array<uint32_t, 4> shortcuts;
  };
  const Case cases[] = {{"all shortcuts 0", 30, {0, 0, 0, 0}}, {"increment 0", 0, {0x100, 0x200, 0x40, 0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sent.clear();
    Open(ROVEND_TARGET_PS4_10, c.increment, c.shortcuts);
    Press(SDL_CONTROLLER_BUTTON_LEFTSHOULDER, true);
    Press(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, true);
    Press(SDL_CONTROLLER_BUTTON_DPAD_UP, true);
    Press(SDL_CONTROLLER_BUTTON_DPAD_UP, false);
    Press(SDL_CONTROLLER_BUTTON_DPAD_LEFT, true);
    EXPECT_EQ(Buttons(), 0x300u | kLeft);
    EXPECT_TRUE(Touches().empty());
    for (int b : {SDL_CONTROLLER_BUTTON_DPAD_LEFT, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER,
                  SDL_CONTROLLER_BUTTON_LEFTSHOULDER})
      Press(b, false);
    session.reset();
  }
}

TEST_F(Gamepads, DpadMovesOneTouchThatIsLiftedAfterTheLastRelease) {
  Open(ROVEND_TARGET_PS4_10, 30);
  ModeOn();
  struct Step {
    int button;
    bool down;
    std::vector<Touch> touches;
    uint32_t buttons;
  };
  const Step steps[] = {
      {SDL_CONTROLLER_BUTTON_DPAD_LEFT, true, {{0, 539}}, 0},  // starts at the left edge, no left button
      {SDL_CONTROLLER_BUTTON_DPAD_LEFT, false, {{0, 539}}, 0},
      {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, true, {{30, 539}}, 0},
      {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, false, {{30, 539}}, 0},
      {SDL_CONTROLLER_BUTTON_DPAD_LEFT, true, {{0, 539}}, 0},
      {SDL_CONTROLLER_BUTTON_DPAD_UP, true, {{0, 539}}, kUp},  // left wins; up still sent (x stays 0 at the edge)
      {SDL_CONTROLLER_BUTTON_DPAD_UP, false, {{0, 539}}, 0},
      {SDL_CONTROLLER_BUTTON_DPAD_LEFT, false, {{0, 539}}, 0},
  };
  for (const Step& s : steps) {
    Press(s.button, s.down);
    EXPECT_EQ(Touches(), s.touches) << s.button << (s.down ? " down" : " up");
    EXPECT_EQ(Buttons(), s.buttons) << s.button << (s.down ? " down" : " up");
  }
  // the touch stays until the release delay ends, then a state without it is sent at once
  const size_t before = sent.size();
  Spin(60);
  EXPECT_EQ(Touches().size(), 1u);
  ASSERT_TRUE(SpinUntil([&] { return sent.size() > before && Touches().empty(); }, 30000));
  EXPECT_EQ(sent.size(), before + 1);
}

TEST_F(Gamepads, TouchStaysOnTheTouchpadOfTheTarget) {
  // increment 20 from the right edge: 1920 -> 1900 -> 1920; a PS5's touchpad ends at 1919, a PS4's at 1920 x 942
  for (RovendTarget target : {ROVEND_TARGET_PS4_10, ROVEND_TARGET_PS5_1}) {
    const bool ps5 = target == ROVEND_TARGET_PS5_1;
    SCOPED_TRACE(ps5 ? "PS5" : "PS4");
    sent.clear();
    Open(target, 20);
    ModeOn();
    Press(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, true);
    EXPECT_EQ(Touches(), (std::vector<Touch>{{ps5 ? 1919 : 1920, 539}}));
    Press(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, false);
    Press(SDL_CONTROLLER_BUTTON_DPAD_LEFT, true);
    EXPECT_EQ(Touches(), (std::vector<Touch>{{1900, 539}}));
    Press(SDL_CONTROLLER_BUTTON_DPAD_LEFT, false);
    Press(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, true);
    EXPECT_EQ(Touches(), (std::vector<Touch>{{ps5 ? 1919 : 1920, 539}}));
    Press(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, false);
    ASSERT_TRUE(SpinUntil([&] { return Touches().empty(); }));
    Press(SDL_CONTROLLER_BUTTON_DPAD_DOWN, true);
    EXPECT_EQ(Touches(), (std::vector<Touch>{{960, ps5 ? 1079 : 942}}));
    Press(SDL_CONTROLLER_BUTTON_DPAD_DOWN, false);
    session.reset();
  }
}

TEST_F(Gamepads, HeldStepMovesTheTouchOnItsTimer) {
  StreamSessionConnectInfo info = Info(p3::lo_addr(151));
  info.dpad_touch_increment = 30;
  StreamSessionEnv env;
  env.timings.dpad_step_ms = 10;
  env.state_recorder = [this](const rovend_controller_state_t& s) { sent.push_back(s); };
  session = std::make_unique<StreamSession>(info, nullptr, env);
  Press(SDL_CONTROLLER_BUTTON_LEFTSHOULDER, true);
  Press(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, true);
  Press(SDL_CONTROLLER_BUTTON_DPAD_UP, true);
  Press(SDL_CONTROLLER_BUTTON_DPAD_UP, false);
  Press(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, false);
  Press(SDL_CONTROLLER_BUTTON_LEFTSHOULDER, false);
  Press(SDL_CONTROLLER_BUTTON_DPAD_LEFT, true);
  Press(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, true);
  // held right (left released) keeps moving right every step
  Press(SDL_CONTROLLER_BUTTON_DPAD_LEFT, false);
  ASSERT_TRUE(SpinUntil([&] { return !Touches().empty() && Touches()[0].x == 1919; }, 30000));
  Press(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, false);
}

TEST_F(Gamepads, GrabSuppressesInputUntilAllButtonsAreReleased) {
  Open();
  Press(SDL_CONTROLLER_BUTTON_A, true);
  EXPECT_EQ(Buttons(), kCross);
  session->SetInputGrabbed(true);
  EXPECT_EQ(Buttons(), 0u);
  Press(SDL_CONTROLLER_BUTTON_B, true);
  EXPECT_EQ(Buttons(), 0u) << "grabbed: idle states";
  session->SetInputGrabbed(false);
  EXPECT_EQ(Buttons(), 0u) << "released while buttons are held: still suppressed";
  Press(SDL_CONTROLLER_BUTTON_B, false);
  EXPECT_EQ(Buttons(), 0u);
  Press(SDL_CONTROLLER_BUTTON_A, false);
  EXPECT_EQ(Buttons(), 0u);
  Press(SDL_CONTROLLER_BUTTON_A, true);
  EXPECT_EQ(Buttons(), kCross) << "input resumed at the first merge with no button held";
}

TEST_F(Gamepads, ControllersComingAndGoing) {
  Open();
  StreamSessionProbe probe(*session);
  EXPECT_EQ(probe.SdeckHapticsPending(), -1) << "one external controller competes with the handheld";
  // the console's player index and LED colour (raised on a library thread) reach the open controller
  std::thread([&] {
    rovend_event_t e = {};
    e.type = ROVEND_EVENT_PLAYER_INDEX;
    e.player_index = 3;
    rovend_session_send_event(session->GetRovendSession(), &e);
    e = {};
    e.type = ROVEND_EVENT_LED_COLOR;
    e.led_state = {7, 8, 9};
    rovend_session_send_event(session->GetRovendSession(), &e);
  }).join();
  ASSERT_TRUE(SpinUntil([&] { return !pad->player_indices.empty() && pad->player_indices.back() == 3; }));

  // a controller that comes later receives them one moment after opening, unless it was closed before
  VirtualController stays(0x045e, 0x02ea), brief(0x045e, 0x02ea);
  manager->HandleEvents();
  EXPECT_EQ(probe.SdeckHapticsPending(), -3);
  brief.Detach();
  manager->HandleEvents();
  EXPECT_EQ(probe.SdeckHapticsPending(), -2) << "the counter is given back on disconnect";
  ASSERT_TRUE(SpinUntil([&] { return !stays.player_indices.empty() && stays.player_indices.back() == 3; }));
  Spin(200);
  EXPECT_TRUE(std::find(brief.player_indices.begin(), brief.player_indices.end(), 3) == brief.player_indices.end());
  stays.Detach();
  pad->Detach();
  manager->HandleEvents();
  EXPECT_EQ(probe.SdeckHapticsPending(), 0);
  EXPECT_NE(LogText().find("disconnected"), std::string::npos);
}

}  // namespace

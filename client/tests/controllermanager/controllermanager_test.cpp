/*
 * Drives the controller manager with virtual SDL joysticks, so no hardware is needed. Input runs
 * from a virtual pad through SDL's queue, which Pump() hands to the manager, into a Controller's
 * state and signals, where a Spy counts them; some tests pass hand-built events straight to
 * ControllerEvent() instead. Output runs the other way: rumble, light and effect writes are read
 * back from the lists the virtual pad keeps. GUID, firmware version and power level are replaced
 * through GetControllerDeviceQueries(). The manager and those queries outlive a single test, so
 * the fixture sets them again around each one, and deferred deletions happen only when a test or
 * the teardown asks for them.
 */
#include "controllermanager/controllermanager.h"
#include "sdl_support/virtual_controller.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <tuple>
#include <vector>

using sdl_test::VirtualController;

namespace {

// USB vendor and product ids given to the virtual pads. The device kind the manager reports hangs
// on these pairs, so a changed number here changes which expectations apply.
constexpr uint16_t kSony = 0x054c;
constexpr uint16_t kDualSense = 0x0ce6;
constexpr uint16_t kDualSenseEdge = 0x0df2;
constexpr uint16_t kXbox = 0x045e, kXboxProduct = 0x02ea;

// Records every emission of a signal with its arguments, until it goes.
template <typename... Args>
struct Spy {
  // Sender is deduced from both arguments and has to come out the same, so the signal must be
  // declared in the very class the pointer names. Args follow from the signal, which lets tests
  // write Spy without template arguments.
  template <typename Sender>
  Spy(Sender* sender, void (Sender::*signal)(Args...)) {
    // The context object ties the connection's life to the spy: once it is destroyed Qt drops the
    // connection, so the captured this is not used after the spy is gone, even though the sender
    // lives on.
    QObject::connect(sender, signal, &context, [this](Args... args) { calls.emplace_back(args...); });
  }
  int count() const { return static_cast<int>(calls.size()); }
  void clear() { calls.clear(); }
  // Arguments are stored decayed, so one passed by const reference is kept as a copy and can still
  // be read after the emission has returned.
  std::vector<std::tuple<std::decay_t<Args>...>> calls;
  // Declared after calls and therefore destroyed before it: the connection is cut while the vector
  // it writes to still exists.
  QObject context;
};

// The application object the manager hangs on, for the whole program; destroying it quits SDL.
class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // QCoreApplication keeps a reference to argc and the argv pointer for its whole life, so these
    // are static and not locals of SetUp.
    static int argc = 1;
    static char arg0[] = "test_controllermanager";
    static char* argv[] = {arg0, nullptr};
    app = std::make_unique<QCoreApplication>(argc, argv);
  }
  void TearDown() override { app.reset(); }
  std::unique_ptr<QCoreApplication> app;
};
// Registered during static initialisation, before the tests run. Googletest takes ownership of the
// environment and deletes it, so the pointer kept here must not be deleted.
[[maybe_unused]] auto* const qt_env = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

class Controllers : public ::testing::Test {
 protected:
  // The manager is one instance for all tests, so the switches a test may have turned (background
  // events, window activity, mapping, intensity) get known values here. A new test that changes
  // another manager setting needs it restored here too.
  void SetUp() override {
    ResetControllerDeviceQueries();
    manager = ControllerManager::GetInstance();
    // A fatal failure in SetUp makes googletest skip the test body, so no test runs without SDL's
    // game-controller subsystem.
    ASSERT_TRUE(SDL_WasInit(SDL_INIT_GAMECONTROLLER));
    manager->SetAllowJoystickBackgroundEvents(true);
    manager->SetIsAppActive(true);
    manager->creatingControllerMapping(false);
    manager->SetDualSenseIntensity(0);
    // Takes out whatever is still queued, so a Spy made in the test body counts only what that
    // test causes.
    Pump();
  }
  // The order matters. References go first and the deferred deletions run while the pads are still
  // attached, because a dying controller still writes to its device. Then the pads go, Pump() lets
  // the manager see their removal, and last the device queries are reset, since the controllers
  // being destroyed may still have used them.
  void TearDown() override {
    // Holds one entry per reference taken, so a controller opened twice appears twice and is
    // released twice. The QPointer turns null if the controller is already gone, and such an entry
    // is skipped.
    for (Controller* c : opened)
      if (c) c->Unref();
    opened.clear();
    DeleteLater();
    pads.clear();
    Pump();
    ResetControllerDeviceQueries();
  }

  // Pumps before returning, so the manager has already handled the arrival. extra_buttons may be
  // negative to take buttons away. The pointer returned belongs to pads and stays valid as the
  // vector grows, because the vector holds unique_ptrs. EXPECT is used since googletest's ASSERT
  // macros need a void function.
  VirtualController* Attach(uint16_t vendor, uint16_t product, int extra_buttons = 0) {
    pads.push_back(std::make_unique<VirtualController>(vendor, product, "Virtual Controller", extra_buttons));
    EXPECT_TRUE(pads.back()->ok()) << SDL_GetError();
    Pump();
    return pads.back().get();
  }
  // The reference taken here is released in TearDown. A test that calls Unref() itself must open
  // through the manager directly, or the reference is given back twice.
  Controller* Open(VirtualController* pad) {
    Controller* c = manager->OpenController(pad->instance_id());
    opened.push_back(c);
    return c;
  }
  void Pump() { manager->HandleEvents(); }
  // No event loop runs in these tests, so deleteLater() has no effect until its event is sent
  // here. That lets a test look at the moment between the last Unref() and the destruction.
  static void DeleteLater() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

  ControllerManager* manager = nullptr;
  std::vector<std::unique_ptr<VirtualController>> pads;
  std::vector<QPointer<Controller>> opened;
};

// Builds an event for ControllerEvent() without passing through SDL's queue. The whole union is
// zeroed first so that fields not set here have a defined value.
SDL_Event ControllerButton(SDL_JoystickID id, uint8_t button, bool down) {
  SDL_Event e;
  SDL_zero(e);
  e.type = down ? SDL_CONTROLLERBUTTONDOWN : SDL_CONTROLLERBUTTONUP;
  e.cbutton.which = id;
  e.cbutton.button = button;
  e.cbutton.state = down ? SDL_PRESSED : SDL_RELEASED;
  return e;
}

SDL_Event ControllerAxis(SDL_JoystickID id, uint8_t axis, int16_t value) {
  SDL_Event e;
  SDL_zero(e);
  e.type = SDL_CONTROLLERAXISMOTION;
  e.caxis.which = id;
  e.caxis.axis = axis;
  e.caxis.value = value;
  return e;
}

// Values are in SDL's units: m/s² for the accelerometer, where 9.80665 is 1 g, and rad/s for the
// gyroscope. The time is in milliseconds and the tests let it rise from one event to the next.
SDL_Event Sensor(SDL_JoystickID id, int sensor, float a, float b, float c, uint32_t ms) {
  SDL_Event e;
  SDL_zero(e);
  e.type = SDL_CONTROLLERSENSORUPDATE;
  e.common.timestamp = ms;
  e.csensor.which = id;
  e.csensor.sensor = sensor;
  e.csensor.data[0] = a;
  e.csensor.data[1] = b;
  e.csensor.data[2] = c;
  return e;
}

// Bytes not listed are zero, so comparing with a block also checks that nothing else was written.
// Indexes are not checked and must stay below kDualSenseEffectsSize.
std::vector<uint8_t> Block(std::initializer_list<std::pair<int, uint8_t>> bytes) {
  std::vector<uint8_t> block(kDualSenseEffectsSize, 0);
  for (auto [i, v] : bytes) block[i] = v;
  return block;
}

}  // namespace

TEST_F(Controllers, ArrivalAndRemovalRescanAndOnlyGameControllersCount) {
  Spy updated(manager, &ControllerManager::AvailableControllersUpdated);
  VirtualController* pad = Attach(kSony, kDualSense);
  EXPECT_TRUE(manager->GetAvailableControllers().contains(pad->instance_id()));
  EXPECT_EQ(updated.count(), 1);

  // a plain joystick (not of the game-controller type, no mapping) is never offered and emits nothing
  SDL_VirtualJoystickDesc desc;
  SDL_zero(desc);
  desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  desc.type = SDL_JOYSTICK_TYPE_FLIGHT_STICK;
  desc.naxes = 3;
  desc.nbuttons = 2;
  desc.vendor_id = 0x1234;
  desc.product_id = 0x5678;
  desc.name = "Flight stick";
  // The result is a device index, which shifts when other devices come or go, or -1 on failure.
  // The instance id taken from it below stays the same, so it is what the later checks and the
  // detaching go by.
  const int stick = SDL_JoystickAttachVirtualEx(&desc);
  ASSERT_GE(stick, 0);
  const SDL_JoystickID stick_id = SDL_JoystickGetDeviceInstanceID(stick);
  Pump();
  EXPECT_FALSE(manager->GetAvailableControllers().contains(stick_id));
  EXPECT_EQ(updated.count(), 1);
  // The index is looked up afresh by instance id. Ids are unique, so at most one device is
  // detached although the loop goes on.
  for (int i = 0; i < SDL_NumJoysticks(); i++)
    if (SDL_JoystickGetDeviceInstanceID(i) == stick_id) SDL_JoystickDetachVirtual(i);
  Pump();
  EXPECT_EQ(updated.count(), 1);

  // with the window inactive and background events disallowed, input is dropped but removal still rescans
  Controller* c = Open(pad);
  Spy changed(c, &Controller::StateChanged);
  // Both switches have to be off for input to be dropped: background events alone, or an active
  // window alone, is enough to let it through.
  manager->SetAllowJoystickBackgroundEvents(false);
  manager->SetIsAppActive(false);
  pad->SetButton(SDL_CONTROLLER_BUTTON_A, true);
  Pump();
  EXPECT_EQ(changed.count(), 0);
  EXPECT_EQ(c->GetState().buttons, 0u);
  // Taken before Detach() because the check that the manager has dropped the device needs it
  // afterwards.
  const SDL_JoystickID id = pad->instance_id();
  pad->Detach();
  Pump();
  EXPECT_FALSE(manager->GetAvailableControllers().contains(id));
  // One emission for the pad's arrival and one for its removal; the flight stick added none.
  EXPECT_EQ(updated.count(), 2);
  EXPECT_FALSE(c->IsConnected());
}

TEST_F(Controllers, MotionOnlyDeviceWithoutButtonsIsNotOffered) {
  // the motion GUID goes through the device seam; SDL's virtual joysticks carry GUIDs of their own
  GetControllerDeviceQueries().device_guid = [](int) {
    return SDL_JoystickGetGUIDFromString("030000004c0500006802000011010000");
  };
  // The stub gives the same GUID for both pads, so they differ for the manager only in their
  // buttons. The negative count takes away the standard buttons, leaving this pad with none.
  VirtualController* no_buttons = Attach(0x1111, 0x2222, -SDL_CONTROLLER_BUTTON_MAX);
  VirtualController* with_buttons = Attach(0x1111, 0x2223);
  // Scans again explicitly, now that both pads are present and the stub is in force.
  manager->UpdateAvailableControllers();
  // Makes sure SDL itself still takes the pad for a game controller. Otherwise its absence from
  // the list would prove only the general filter and not the rule for motion devices.
  ASSERT_TRUE(SDL_IsGameController(no_buttons->index()));
  EXPECT_FALSE(manager->GetAvailableControllers().contains(no_buttons->instance_id()));
  EXPECT_TRUE(manager->GetAvailableControllers().contains(with_buttons->instance_id()));
}

TEST_F(Controllers, OutputAudioDevicesAreAnnounced) {
  Spy added(manager, &ControllerManager::AudioOutputDeviceAdded);
  for (uint8_t capture : {1, 0}) {
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_AUDIODEVICEADDED;
    // SDL_PushEvent copies the event, so the local may go out of scope before Pump() handles both.
    e.adevice.which = 0;
    e.adevice.iscapture = capture;
    SDL_PushEvent(&e);
  }
  Pump();
  // the capture device is not announced; without a name from SDL the text is empty
  ASSERT_EQ(added.count(), 1);
  EXPECT_TRUE(std::get<0>(added.calls[0]).isEmpty());
}

TEST_F(Controllers, DeviceKindsAndTexts) {
  struct Case {
    uint16_t vendor, product;
    bool dualsense, edge, handheld, steam_unmasked, ps;
  };
  // Each row gives the ids and then the flags expected, in the order of the fields. The Edge is a
  // kind of its own: IsDualSense() is false for it, and code that means both has to ask both.
  const Case cases[] = {
      {kSony, kDualSense, true, false, false, false, true},
      {kSony, kDualSenseEdge, false, true, false, false, true},
      {0x28de, 0x1205, false, false, true, false, false},
      {0x0b05, 0x1abe, false, false, true, false, false},
      {0x28de, 0x11ff, false, false, false, true, false},
      {kXbox, kXboxProduct, false, false, false, false, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << k.vendor << ":" << k.product);
    VirtualController* pad = Attach(k.vendor, k.product);
    Controller* c = Open(pad);
    EXPECT_TRUE(c->IsConnected());
    EXPECT_EQ(c->IsDualSense(), k.dualsense);
    EXPECT_EQ(c->IsDualSenseEdge(), k.edge);
    EXPECT_EQ(c->IsHandheld(), k.handheld);
    EXPECT_EQ(c->IsSteamVirtualUnmasked(), k.steam_unmasked);
    EXPECT_EQ(c->IsSteamVirtual(), k.steam_unmasked);  // the virtual GUID carries the same pair
    EXPECT_EQ(c->IsPS(), k.ps);
    EXPECT_EQ(c->GetType(), "Virtual Controller");
    EXPECT_EQ(c->GetName(), "Virtual Controller (" + c->GetGUIDString() + ")");
    // An SDL GUID is 16 bytes, written as two hexadecimal digits per byte.
    EXPECT_EQ(c->GetGUIDString().size(), 32);
  }
  // Opening the first row's pad again takes a second reference to the same controller, so it is
  // entered in opened once more to be released as well.
  Controller* ds = manager->OpenController(pads[0]->instance_id());
  opened.push_back(ds);
  EXPECT_EQ(ds->GetVIDPIDString(), "0x054c:0x0ce6");

  // a Steam virtual controller masked behind the ids of the device it stands for
  GetControllerDeviceQueries().device_guid = [](int) {
    return SDL_JoystickGetGUIDFromString("03000000de280000ff11000001000000");
  };
  // The pad's own ids are ordinary ones while the GUID comes from the stub, so IsSteamVirtual()
  // must go by the GUID and IsSteamVirtualUnmasked() by the ids.
  Controller* masked = Open(Attach(kXbox, 0x0b12));
  EXPECT_TRUE(masked->IsSteamVirtual());
  EXPECT_FALSE(masked->IsSteamVirtualUnmasked());
}

TEST_F(Controllers, PowerLevelsSayWhetherWireless) {
  Controller* c = Open(Attach(kXbox, kXboxProduct));
  // A battery level counts as wireless, even an empty one. Wired, the enum's end marker and
  // unknown do not, so a pad whose level cannot be told is treated as wired.
  const std::pair<SDL_JoystickPowerLevel, bool> levels[] = {
      {SDL_JOYSTICK_POWER_EMPTY, true}, {SDL_JOYSTICK_POWER_LOW, true},    {SDL_JOYSTICK_POWER_MEDIUM, true},
      {SDL_JOYSTICK_POWER_FULL, true},  {SDL_JOYSTICK_POWER_WIRED, false}, {SDL_JOYSTICK_POWER_MAX, false},
      {SDL_JOYSTICK_POWER_UNKNOWN, false},
  };
  for (auto [level, wireless] : levels) {
    // The stub changes after the controller was opened, so IsWireless() has to ask anew at each
    // call. The init-capture copies level because a structured binding cannot be captured by name
    // in C++17.
    GetControllerDeviceQueries().power_level = [level = level](SDL_Joystick*) { return level; };
    EXPECT_EQ(c->IsWireless(), wireless) << level;
  }
}

TEST_F(Controllers, UnknownIdGivesAControllerWithoutHandle) {
  // An id without a device still yields an object and not null, so callers must test IsConnected()
  // and not the pointer. It is counted like any other and needs its Unref().
  QPointer<Controller> c = manager->OpenController(987654);
  ASSERT_NE(c, nullptr);
  EXPECT_FALSE(c->IsConnected());
  EXPECT_FALSE(c->IsPS() || c->IsWireless() || c->IsDualSense() || c->IsDualSenseEdge() || c->IsHandheld() ||
               c->IsSteamVirtual() || c->IsSteamVirtualUnmasked());
  EXPECT_TRUE(c->GetVIDPIDString().isEmpty());
  EXPECT_TRUE(c->GetType().isEmpty());
  EXPECT_TRUE(c->GetGUIDString().isEmpty());
  EXPECT_TRUE(c->GetName().isEmpty());
  // Without a handle these calls must simply return; reaching the next check is the test.
  c->SetRumble(10, 10);
  c->ChangeLEDColor(1, 2, 3);
  c->resetMotionControls();
  c->Unref();
  DeleteLater();
  EXPECT_TRUE(c.isNull());
}

TEST_F(Controllers, ReferencesAndDeferredDeletion) {
  VirtualController* pad = Attach(kXbox, kXboxProduct);
  // The count runs 1 here, 2 with the next open, 1 after the first Unref() and 0 after the second.
  QPointer<Controller> first = manager->OpenController(pad->instance_id());
  EXPECT_EQ(manager->OpenController(pad->instance_id()), first.data());
  first->Unref();
  DeleteLater();
  ASSERT_FALSE(first.isNull());  // one reference left
  first->Unref();
  // out of the open map at once, deleted later: the next open gets a fresh controller
  Controller* second = manager->OpenController(pad->instance_id());
  EXPECT_NE(second, first.data());
  opened.push_back(second);
  DeleteLater();
  EXPECT_TRUE(first.isNull());
  // Destroying the old controller must not close the device for the new one that shares it.
  EXPECT_TRUE(second->IsConnected());
}

TEST_F(Controllers, ButtonsAndAxesReachTheState) {
  VirtualController* pad = Attach(kXbox, kXboxProduct);
  Controller* c = Open(pad);
  Spy changed(c, &Controller::StateChanged);
  // SDL names the face buttons by position, so A, B, X and Y become Cross, Moon, Box and Pyramid.
  // The state is compared for equality, which also catches a press that sets a second bit.
  const std::pair<int, uint32_t> buttons[] = {
      {SDL_CONTROLLER_BUTTON_A, ROVEND_CONTROLLER_BUTTON_CROSS},
      {SDL_CONTROLLER_BUTTON_B, ROVEND_CONTROLLER_BUTTON_MOON},
      {SDL_CONTROLLER_BUTTON_X, ROVEND_CONTROLLER_BUTTON_BOX},
      {SDL_CONTROLLER_BUTTON_Y, ROVEND_CONTROLLER_BUTTON_PYRAMID},
      {SDL_CONTROLLER_BUTTON_BACK, ROVEND_CONTROLLER_BUTTON_SHARE},
      {SDL_CONTROLLER_BUTTON_GUIDE, ROVEND_CONTROLLER_BUTTON_PS},
      {SDL_CONTROLLER_BUTTON_START, ROVEND_CONTROLLER_BUTTON_OPTIONS},
      {SDL_CONTROLLER_BUTTON_LEFTSTICK, ROVEND_CONTROLLER_BUTTON_L3},
      {SDL_CONTROLLER_BUTTON_RIGHTSTICK, ROVEND_CONTROLLER_BUTTON_R3},
      {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, ROVEND_CONTROLLER_BUTTON_L1},
      {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, ROVEND_CONTROLLER_BUTTON_R1},
      {SDL_CONTROLLER_BUTTON_DPAD_UP, ROVEND_CONTROLLER_BUTTON_DPAD_UP},
      {SDL_CONTROLLER_BUTTON_DPAD_DOWN, ROVEND_CONTROLLER_BUTTON_DPAD_DOWN},
      {SDL_CONTROLLER_BUTTON_DPAD_LEFT, ROVEND_CONTROLLER_BUTTON_DPAD_LEFT},
      {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, ROVEND_CONTROLLER_BUTTON_DPAD_RIGHT},
      {SDL_CONTROLLER_BUTTON_TOUCHPAD, ROVEND_CONTROLLER_BUTTON_TOUCHPAD},
  };
  for (auto [button, bit] : buttons) {
    // straight to the router: SDL holds back a guide release that follows its press within a quarter second
    SCOPED_TRACE(button);
    manager->ControllerEvent(ControllerButton(pad->instance_id(), static_cast<uint8_t>(button), true));
    EXPECT_EQ(c->GetState().buttons, bit);
    manager->ControllerEvent(ControllerButton(pad->instance_id(), static_cast<uint8_t>(button), false));
    EXPECT_EQ(c->GetState().buttons, 0u);
  }
  // A press and a release emit once each: 16 buttons give 32 emissions.
  EXPECT_EQ(changed.count(), 2 * static_cast<int>(std::size(buttons)));

  // paddles change nothing and emit nothing
  changed.clear();
  for (int b = SDL_CONTROLLER_BUTTON_PADDLE1; b <= SDL_CONTROLLER_BUTTON_PADDLE4; b++)
    manager->ControllerEvent(ControllerButton(pad->instance_id(), static_cast<uint8_t>(b), true));
  EXPECT_EQ(changed.count(), 0);
  EXPECT_EQ(c->GetState().buttons, 0u);

  // Exactly one of the two member pointers is set in each row: stick for the signed 16-bit axes,
  // trigger for the 8-bit ones. The check reads through whichever is not null.
  struct AxisCase {
    int axis;
    int16_t value;
    int16_t rovend_controller_state_t::*stick;
    uint8_t rovend_controller_state_t::*trigger;
    int expected;
  };
  // Sticks pass unchanged. Triggers shrink from 0..32767 to 0..255, and the numbers fit a division
  // by 128: 32767 / 128 gives 255 and 16384 / 128 gives 128.
  const AxisCase axes[] = {
      {SDL_CONTROLLER_AXIS_LEFTX, -32768, &rovend_controller_state_t::left_x, nullptr, -32768},
      {SDL_CONTROLLER_AXIS_LEFTY, 1234, &rovend_controller_state_t::left_y, nullptr, 1234},
      {SDL_CONTROLLER_AXIS_RIGHTX, 32767, &rovend_controller_state_t::right_x, nullptr, 32767},
      {SDL_CONTROLLER_AXIS_RIGHTY, -5, &rovend_controller_state_t::right_y, nullptr, -5},
      {SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767, nullptr, &rovend_controller_state_t::l2_state, 255},
      {SDL_CONTROLLER_AXIS_TRIGGERLEFT, 0, nullptr, &rovend_controller_state_t::l2_state, 0},
      {SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 16384, nullptr, &rovend_controller_state_t::r2_state, 128},
  };
  for (const AxisCase& a : axes) {
    SCOPED_TRACE(a.axis);
    manager->ControllerEvent(ControllerAxis(pad->instance_id(), static_cast<uint8_t>(a.axis), a.value));
    const rovend_controller_state_t s = c->GetState();
    EXPECT_EQ(a.stick ? s.*a.stick : s.*a.trigger, a.expected);
  }
  changed.clear();
  // The enum's end marker is one past the last real axis and must be ignored.
  manager->ControllerEvent(ControllerAxis(pad->instance_id(), SDL_CONTROLLER_AXIS_MAX, 100));
  EXPECT_EQ(changed.count(), 0);

  // real input through SDL's event queue too
  pad->SetAxis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767);
  pad->SetButton(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, true);
  Pump();
  EXPECT_EQ(c->GetState().l2_state, 255);
  EXPECT_EQ(c->GetState().buttons, uint32_t{ROVEND_CONTROLLER_BUTTON_R1});
}

TEST_F(Controllers, MicrophoneButtonIsAModifierAndAMuteKey) {
  VirtualController* pad = Attach(kSony, kDualSense);
  Controller* c = Open(pad);
  Spy changed(c, &Controller::StateChanged);
  Spy mic(c, &Controller::MicButtonPush);
  // The counts go as follows. Pressing the microphone button emits a state change (1), and Cross
  // pressed under it emits another (2) with no button set. The two releases emit no further
  // change, but by the end of the first MicButtonPush has come once and by the end of the second
  // twice.
  pad->SetButton(SDL_CONTROLLER_BUTTON_MISC1, true);
  Pump();
  EXPECT_EQ(changed.count(), 1);
  pad->SetButton(SDL_CONTROLLER_BUTTON_A, true);
  Pump();
  EXPECT_EQ(c->GetState().buttons, 0u);  // Cross never reaches the state
  EXPECT_EQ(changed.count(), 2);
  pad->SetButton(SDL_CONTROLLER_BUTTON_A, false);
  Pump();
  EXPECT_EQ(mic.count(), 1);
  EXPECT_EQ(changed.count(), 2);
  pad->SetButton(SDL_CONTROLLER_BUTTON_MISC1, false);
  Pump();
  EXPECT_EQ(mic.count(), 2);
  EXPECT_EQ(changed.count(), 2);
  // and plain presses work again afterwards
  pad->SetButton(SDL_CONTROLLER_BUTTON_A, true);
  Pump();
  EXPECT_EQ(c->GetState().buttons, uint32_t{ROVEND_CONTROLLER_BUTTON_CROSS});
}

TEST_F(Controllers, TouchpadKeepsTwoTouches) {
  VirtualController* pad = Attach(kSony, kDualSense);
  Controller* c = Open(pad);
  Spy changed(c, &Controller::StateChanged);
  // Positions come in as fractions of the pad. The expected numbers fit a factor of 1920 for x and
  // 1079 for y with the fraction cut off: 0.25 * 1920 = 480, and 0.5 * 1079 = 539.5 becomes 539.
  pad->PushTouchpad(SDL_CONTROLLERTOUCHPADDOWN, 0, 0, 0.5f, 1.0f);
  pad->PushTouchpad(SDL_CONTROLLERTOUCHPADDOWN, 0, 1, 0.25f, 0.5f);
  Pump();
  rovend_controller_state_t s = c->GetState();
  EXPECT_EQ(s.touches[0].x, 960);
  EXPECT_EQ(s.touches[0].y, 1079);
  EXPECT_EQ(s.touches[1].x, 480);
  EXPECT_EQ(s.touches[1].y, 539);
  EXPECT_EQ(changed.count(), 2);

  // a third finger changes nothing; motion and lifting of unknown fingers are ignored
  pad->PushTouchpad(SDL_CONTROLLERTOUCHPADDOWN, 0, 2, 0.1f, 0.1f);
  pad->PushTouchpad(SDL_CONTROLLERTOUCHPADMOTION, 0, 2, 0.2f, 0.2f);
  pad->PushTouchpad(SDL_CONTROLLERTOUCHPADUP, 0, 2, 0.2f, 0.2f);
  Pump();
  EXPECT_EQ(changed.count(), 2);
  const rovend_controller_state_t unchanged = c->GetState();
  EXPECT_TRUE(rovend_controller_state_equals(&s, &unchanged));

  pad->PushTouchpad(SDL_CONTROLLERTOUCHPADMOTION, 0, 0, 0.0f, 0.0f);
  Pump();
  EXPECT_EQ(c->GetState().touches[0].x, 0);
  // Read before the finger lifts, because a free slot holds -1 instead of its last id.
  const int8_t lifted = c->GetState().touches[0].id;
  pad->PushTouchpad(SDL_CONTROLLERTOUCHPADUP, 0, 0, 0.0f, 0.0f);
  Pump();
  EXPECT_EQ(c->GetState().touches[0].id, -1);
  // touching again starts a new touch with a new id
  pad->PushTouchpad(SDL_CONTROLLERTOUCHPADDOWN, 0, 2, 0.1f, 0.1f);
  Pump();
  const rovend_controller_state_t after = c->GetState();
  // The new touch may take either slot, so it is found by its position: 0.1 * 1920 = 192, while
  // the finger still down stays at 480.
  const int8_t fresh = after.touches[0].id >= 0 && after.touches[0].x == 192 ? after.touches[0].id : after.touches[1].id;
  EXPECT_GE(fresh, 0);
  EXPECT_NE(fresh, lifted);
  // Two touches, one motion, one lift and the new touch make five; the three events of the ignored
  // finger add nothing.
  EXPECT_EQ(changed.count(), 5);
}

TEST_F(Controllers, MotionFeedsTheTrackerAndResetTakesTheRestPose) {
  VirtualController* pad = Attach(kSony, kDualSense);
  Controller* c = Open(pad);
  Spy changed(c, &Controller::StateChanged);
  const SDL_JoystickID id = pad->instance_id();
  manager->ControllerEvent(Sensor(id, SDL_SENSOR_ACCEL, 0.f, 9.80665f, 0.f, 1000));
  EXPECT_NEAR(c->GetState().accel_y, 1.f, 1e-5f);  // in g, the rest 1 g kept
  manager->ControllerEvent(Sensor(id, SDL_SENSOR_GYRO, 0.5f, -0.25f, 0.125f, 1004));
  // A gyroscope event changes only the rates and must leave the last acceleration in place.
  rovend_controller_state_t s = c->GetState();
  EXPECT_FLOAT_EQ(s.gyro_x, 0.5f);
  EXPECT_FLOAT_EQ(s.gyro_y, -0.25f);
  EXPECT_FLOAT_EQ(s.gyro_z, 0.125f);
  EXPECT_NEAR(s.accel_y, 1.f, 1e-5f);
  EXPECT_EQ(changed.count(), 2);
  // The accelerometer of a left-hand half is a different sensor type, so it neither emits nor
  // disturbs the readings.
  manager->ControllerEvent(Sensor(id, SDL_SENSOR_ACCEL_L, 1.f, 1.f, 1.f, 1008));
  EXPECT_EQ(changed.count(), 2);

  // tilted, then reset: the tilt becomes the rest pose, with the 1 g on y kept in the readings
  manager->ControllerEvent(Sensor(id, SDL_SENSOR_ACCEL, 9.80665f * 0.5f, 9.80665f, 0.f, 1012));
  EXPECT_NEAR(c->GetState().accel_x, 0.5f, 1e-5f);
  // The last reading, 0.5 g on x and 1 g on y, becomes the zero. With 1 g put back on y the same
  // pose reads 0.5 - 0.5 = 0 and 1 - 1 + 1 = 1, at once and without a new sensor event.
  c->resetMotionControls();
  s = c->GetState();
  EXPECT_NEAR(s.accel_x, 0.f, 1e-5f);
  EXPECT_NEAR(s.accel_y, 1.f, 1e-5f);
  EXPECT_EQ(changed.count(), 3);  // the reset emits nothing
  // The same raw values as before the reset now read 0 on x, so the zero also holds for later
  // events.
  manager->ControllerEvent(Sensor(id, SDL_SENSOR_ACCEL, 9.80665f * 0.5f, 9.80665f, 0.f, 1016));
  EXPECT_NEAR(c->GetState().accel_x, 0.f, 1e-5f);
}

TEST_F(Controllers, MappingTextsOnePerCapture) {
  VirtualController* pad = Attach(kXbox, kXboxProduct);
  Controller* c = Open(pad);
  Spy picked(c, &Controller::UpdatingControllerMapping);
  Spy texts(c, &Controller::NewButtonMapping);
  Spy changed(c, &Controller::StateChanged);

  // picking: the next hat or button press of an open controller names it, once
  manager->creatingControllerMapping(true);
  pad->SetHat(0, SDL_HAT_UP);
  Pump();
  ASSERT_EQ(picked.count(), 1);
  EXPECT_EQ(std::get<0>(picked.calls[0]), c);
  pad->SetHat(0, SDL_HAT_CENTERED);
  // A second press after the pick must not name a controller again, and picking by itself yields
  // no mapping text.
  pad->SetButton(SDL_CONTROLLER_BUTTON_X, true);
  pad->SetButton(SDL_CONTROLLER_BUTTON_X, false);
  Pump();
  EXPECT_EQ(picked.count(), 1);
  EXPECT_EQ(texts.count(), 0);

  struct Step {
    bool analog;
    std::function<void()> act;
    const char* text;
  };
  // The texts have the form of SDL's mapping strings, with raw joystick numbers: h0.1 is hat 0 in
  // direction 1, which is SDL_HAT_UP, b3 is button 3 and a2 is axis 2.
  const Step steps[] = {
      {false, [&] { pad->SetHat(0, SDL_HAT_UP); }, "h0.1"},
      {false, [&] { pad->SetButton(3, true); }, "b3"},
      {true, [&] { pad->SetAxis(2, 20000); }, "a2"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.text);
    texts.clear();
    changed.clear();
    // Despite its name this is a setter: it arms the capture of one input, so it is called again
    // for each step.
    c->IsUpdatingMappingButton(true);
    c->EnableAnalogStickMapping(step.analog);
    step.act();
    Pump();
    ASSERT_EQ(texts.count(), 1);
    EXPECT_EQ(std::get<0>(texts.calls[0]), step.text);
    // one capture yields one text
    pad->SetHat(0, SDL_HAT_CENTERED);
    pad->SetButton(3, false);
    pad->SetAxis(2, 0);
    // A fresh press after the capture: were the controller still armed, this would produce a
    // second text.
    pad->SetButton(1, true);
    pad->SetButton(1, false);
    Pump();
    EXPECT_EQ(texts.count(), 1);
  }
  // axis motion without analog-stick mapping is not captured
  texts.clear();
  c->IsUpdatingMappingButton(true);
  c->EnableAnalogStickMapping(false);
  pad->SetAxis(0, 30000);
  Pump();
  EXPECT_EQ(texts.count(), 0);
}

TEST_F(Controllers, RumbleLightsAndPlayerIndexOfAnOrdinaryController) {
  VirtualController* pad = Attach(kXbox, kXboxProduct);
  Controller* c = Open(pad);
  // SetRumble takes bytes and moves them into the high half of SDL's 16-bit strengths, so 0x12
  // becomes 0x1200. SetHapticRumble passes its 16-bit values as they are. The three DualSense
  // calls that follow must do nothing here, which is why only two rumbles are recorded.
  c->SetRumble(0x12, 0xff);
  c->SetHapticRumble(0x1234, 0xfedc);
  c->SetDualSenseRumble(1, 1);
  c->SetDualsenseMic(true);
  const uint8_t params[10] = {};
  c->SetTriggerEffects(1, params, 1, params);
  ASSERT_EQ(pad->rumbles.size(), 2u);
  EXPECT_EQ(pad->rumbles[0].low, 0x1200);
  EXPECT_EQ(pad->rumbles[0].high, 0xff00);
  EXPECT_EQ(pad->rumbles[1].low, 0x1234);
  EXPECT_EQ(pad->rumbles[1].high, 0xfedc);
  EXPECT_TRUE(pad->effects.empty());
  c->ChangeLEDColor(1, 2, 3);
  ASSERT_EQ(pad->leds.size(), 1u);
  EXPECT_EQ(pad->leds[0], (std::array<uint8_t, 3>{1, 2, 3}));
  c->ChangePlayerIndex(2);
  // Only the last index is checked, so one set earlier, for instance on opening, does not disturb
  // the test.
  ASSERT_FALSE(pad->player_indices.empty());
  EXPECT_EQ(pad->player_indices.back(), 2);
}

TEST_F(Controllers, DualSenseEffectsBlocksByteForByte) {
  struct Case {
    const char* what;
    uint16_t product, firmware;
    std::function<void(Controller*)> act;
    std::vector<uint8_t> block;
  };
  uint8_t left[10], right[10];
  // The two runs, 0x10 to 0x19 and 0x20 to 0x29, share no value, so swapped sides or a shifted
  // copy show up in the block.
  for (int i = 0; i < 10; i++) {
    left[i] = static_cast<uint8_t>(0x10 + i);
    right[i] = static_cast<uint8_t>(0x20 + i);
  }
  // The first strength goes to byte 3 and the second to byte 2. Compatibility mode halves them:
  // 0xff becomes 0x7f and 0x81 becomes 0x40. Improved mode keeps them and sets byte 38. 16-bit
  // strengths are cut to their high byte first, so 0x8200 gives 0x82, halved 0x41. Improved mode
  // starts at firmware 0x0224, and also applies to an Edge below that and to a DualSense reporting
  // version 0.
  const Case cases[] = {
      {"rumble, compatibility at 0x0223", kDualSense, 0x0223, [](Controller* c) { c->SetRumble(0xff, 0x81); },
       Block({{0, 0x03}, {1, 0x40}, {36, 0x90}, {3, 0x7f}, {2, 0x40}})},
      {"rumble, improved at 0x0224", kDualSense, 0x0224, [](Controller* c) { c->SetRumble(0xff, 0x81); },
       Block({{0, 0x02}, {1, 0x40}, {36, 0x90}, {3, 0xff}, {2, 0x81}, {38, 0x04}})},
      {"rumble, improved on an Edge", kDualSenseEdge, 0x0100, [](Controller* c) { c->SetDualSenseRumble(0xff, 0x81); },
       Block({{0, 0x02}, {1, 0x40}, {36, 0x90}, {3, 0xff}, {2, 0x81}, {38, 0x04}})},
      {"rumble, improved without a firmware version", kDualSense, 0, [](Controller* c) { c->SetRumble(4, 2); },
       Block({{0, 0x02}, {1, 0x40}, {36, 0x90}, {3, 4}, {2, 2}, {38, 0x04}})},
      {"haptic rumble, compatibility", kDualSense, 0x0001, [](Controller* c) { c->SetHapticRumble(0xffff, 0x8200); },
       Block({{0, 0x03}, {1, 0x40}, {36, 0x90}, {3, 0x7f}, {2, 0x41}})},
      {"haptic rumble, improved", kDualSense, 0x0300, [](Controller* c) { c->SetHapticRumble(0xffff, 0x8200); },
       Block({{0, 0x02}, {1, 0x40}, {36, 0x90}, {3, 0xff}, {2, 0x82}, {38, 0x04}})},
      {"triggers", kDualSense, 0x0300, [&](Controller* c) { c->SetTriggerEffects(0x21, left, 0x26, right); },
       [&] {
         // The first effect has its type in byte 21 and its parameters in 22 to 31; the second has
         // its type in byte 10 and its parameters in 11 to 20.
         auto b = Block({{0, 0x0c}, {1, 0x40}, {36, 0x90}, {21, 0x21}, {10, 0x26}});
         for (int i = 0; i < 10; i++) {
           b[22 + i] = left[i];
           b[11 + i] = right[i];
         }
         return b;
       }()},
      {"microphone LED lit", kDualSenseEdge, 0x0300, [](Controller* c) { c->SetDualsenseMic(true); },
       Block({{1, 0x03}, {8, 1}, {9, 0x08}, {36, 0x90}})},
      {"microphone LED dark", kDualSense, 0x0300, [](Controller* c) { c->SetDualsenseMic(false); },
       Block({{1, 0x03}, {36, 0x90}})},
  };
  // This value has to turn up in byte 36 of every expected block, those for the microphone LED
  // included.
  manager->SetDualSenseIntensity(0x90);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // Copied so that the stub holds the number itself. The last stub stays in place until
    // TearDown, where the controllers are destroyed after cases and the loop's variables are gone.
    const uint16_t firmware = k.firmware;
    GetControllerDeviceQueries().firmware_version = [firmware](SDL_GameController*) { return firmware; };
    VirtualController* pad = Attach(kSony, k.product);
    Controller* c = Open(pad);
    k.act(c);
    // Exactly one block means that opening the controller writes none and the call writes one. A
    // fresh pad per case keeps the lists apart, and no controller is destroyed before TearDown, so
    // no closing blocks get mixed in.
    ASSERT_EQ(pad->effects.size(), 1u);
    EXPECT_EQ(pad->effects[0], k.block);
    EXPECT_TRUE(pad->rumbles.empty());
  }
}

TEST_F(Controllers, DestructionResetsTriggersAndRumble) {
  manager->SetDualSenseIntensity(0x60);
  GetControllerDeviceQueries().firmware_version = [](SDL_GameController*) -> uint16_t { return 0x0300; };
  VirtualController* ds = Attach(kSony, kDualSense);
  VirtualController* xbox = Attach(kXbox, kXboxProduct);
  // Opened and released without any use: the trigger and rumble resets are expected even from a
  // controller that was never made to do anything.
  manager->OpenController(ds->instance_id())->Unref();
  Controller* x = manager->OpenController(xbox->instance_id());
  x->SetRumble(200, 100);
  x->Unref();
  // The controllers must be destroyed while both pads are attached, since their last writes are
  // what the pads record.
  DeleteLater();
  ASSERT_EQ(ds->effects.size(), 2u);
  // Triggers first, with type 5 on both sides and zero parameters, then a rumble of zero. The
  // ordinary pad gets only the zero rumble after its own.
  EXPECT_EQ(ds->effects[0], Block({{0, 0x0c}, {1, 0x40}, {36, 0x60}, {10, 5}, {21, 5}}));
  EXPECT_EQ(ds->effects[1], Block({{0, 0x02}, {1, 0x40}, {36, 0x60}, {38, 0x04}}));
  ASSERT_EQ(xbox->rumbles.size(), 2u);
  EXPECT_EQ(xbox->rumbles[1].low, 0);
  EXPECT_EQ(xbox->rumbles[1].high, 0);
}

TEST_F(Controllers, ControllerMovedAtMostOncePerCheck) {
  VirtualController* pad = Attach(kXbox, kXboxProduct);
  Open(pad);
  manager->CheckMoved();  // what earlier tests left
  Spy moved(manager, &ControllerManager::ControllerMoved);
  manager->CheckMoved();
  EXPECT_EQ(moved.count(), 0);
  // Five movements before one check are reported once. The check also clears the flag, so the
  // second CheckMoved() emits nothing.
  for (int v = 0; v < 5; v++) manager->ControllerEvent(ControllerAxis(pad->instance_id(), 0, static_cast<int16_t>(v)));
  manager->CheckMoved();
  manager->CheckMoved();
  EXPECT_EQ(moved.count(), 1);
  // ignored events leave the flag alone
  manager->ControllerEvent(ControllerButton(pad->instance_id(), SDL_CONTROLLER_BUTTON_PADDLE1, true));
  manager->CheckMoved();
  EXPECT_EQ(moved.count(), 1);
}

// The back-end's controllers: the stream-menu combination, the controller list as pads come and go, and the stored
// SDL mappings installed (and moved from GUID to VID/PID keys) for every connected controller of their model.
#include "fixture.h"

#include <QSignalSpy>

namespace {

using sdl_test::VirtualController;
using qmlcontrollers_test::Advance;
using qmlcontrollers_test::BackendFixture;
using qmlcontrollers_test::Messages;

// Looks the pad up by its current device index, so it has to be called while the pad is attached.
// An SDL GUID string is 32 hex digits and a terminator, which the 64 bytes hold.
QString GuidOf(VirtualController* pad) {
  char text[64];
  SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(pad->index()), text, sizeof(text));
  return QString::fromLatin1(text);
}

class ControllerList : public BackendFixture {};

TEST_F(ControllerList, TheStreamMenuMaskFollowsTheSettings) {
  struct Case {
    bool enabled;
    unsigned int b1, b2, b3, b4;
    uint32_t mask;
  };
  // Button n sets bit n - 1, so 9, 10, 11 and 12 set bits 8 to 11: 0x100 + 0x200 + 0x400 + 0x800 =
  // 0xf00. In the last row 16 gives 0x8000, 32 gives 0x80000000 and 33 wraps round to bit 0, while
  // 0 adds nothing.
  const Case cases[] = {
      {true, 9, 10, 11, 12, 0xf00},       // L1 + R1 + L3 + R3, the defaults
      {true, 1, 1, 0, 0, 0x1},            // a button named twice counts once
      {true, 0, 0, 0, 0, 0},              // nothing chosen: never opens
      {false, 9, 10, 11, 12, 0},          // switched off
      {true, 16, 32, 33, 0, 0x80008001},  // bit (n - 1) mod 32
  };
  MakeBackend();
  EXPECT_EQ(backend->getStreamShortcut(), 0xf00u) << "the stored defaults";
  // One backend serves all rows. Each row writes the switch and all four buttons, so nothing is
  // carried over from the row before.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mask);
    settings->SetStreamMenuEnabled(c.enabled);
    settings->SetStreamMenuShortcut1(c.b1);
    settings->SetStreamMenuShortcut2(c.b2);
    settings->SetStreamMenuShortcut3(c.b3);
    settings->SetStreamMenuShortcut4(c.b4);
    EXPECT_EQ(backend->getStreamShortcut(), c.mask);
  }
}

TEST_F(ControllerList, SwitchingTheMenuOffClearsEveryControllersMaskAndBack) {
  VirtualController* a = Attach(0x054c, 0x0ce6, "Pad A");
  VirtualController* b = Attach(0x045e, 0x02ea, "Pad B");
  MakeBackend();
  // Two controllers must be there, or the loops below would pass without checking anything.
  ASSERT_EQ(backend->qmlControllers().size(), 2);
  for (QmlController* c : backend->qmlControllers()) EXPECT_EQ(c->GetStreamMenuButtons(), 0xf00u);
  backend->qmlSettings()->setStreamMenuEnabled(false);
  for (QmlController* c : backend->qmlControllers()) EXPECT_EQ(c->GetStreamMenuButtons(), 0u);
  // A button changed while the menu is off must not bring a mask back, but it has to be remembered
  // for when the menu is switched on again.
  backend->qmlSettings()->setStreamMenuShortcut4(0);
  for (QmlController* c : backend->qmlControllers()) EXPECT_EQ(c->GetStreamMenuButtons(), 0u);
  backend->qmlSettings()->setStreamMenuEnabled(true);
  // Button 12 is gone, so bit 11 is missing: 0xf00 - 0x800 = 0x700. This shows that the change
  // made while the menu was off took effect.
  EXPECT_EQ(Of(a)->GetStreamMenuButtons(), 0x700u);
  EXPECT_EQ(Of(b)->GetStreamMenuButtons(), 0x700u);
}

TEST_F(ControllerList, AProfileSwitchBringsItsOwnCombinationAndMappings) {
  VirtualController* pad = Attach(0x054c, 0x0ce7, "Profile Pad");
  // With the menu off in the first profile the pad's mask is 0, so the 0xf00 seen later can come
  // only from the switch of profile.
  settings->SetStreamMenuEnabled(false);
  MakeBackend();
  ASSERT_EQ(Of(pad)->GetStreamMenuButtons(), 0u);
  // the other profile has the default combination and a mapping of its own for the pad, installed once it is in place
  {
    // The inner scope ends this second Settings object before the test switches to the profile it
    // wrote.
    Settings other("other");
    other.SetControllerMapping("0x054c:0x0ce7", "Other Profile,a:b3");
  }
  char guid[64];
  SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(pad->index()), guid, sizeof(guid));
  settings->SetCurrentProfile("other");
  EXPECT_EQ(Of(pad)->GetStreamMenuButtons(), 0xf00u);
  // Compared by its beginning, since SDL's string may carry further fields after the stored ones.
  // The stored text has no GUID; the installed one starts with it.
  EXPECT_TRUE(SdlMappingOf(QString::fromLatin1(guid)).startsWith(QString::fromLatin1(guid) + ",Other Profile,a:b3"))
      << SdlMappingOf(QString::fromLatin1(guid)).toStdString();
}

TEST_F(ControllerList, LettingGoOfTheHeldCombinationSendsCtrlOOnce) {
  VirtualController* pad = Attach(0x054c, 0x0ce6);
  // The same presses are played with the menu on and off. The four plain keys must come out both
  // times, and Ctrl+O only in the first round.
  for (bool enabled : {true, false}) {
    SCOPED_TRACE(enabled);
    settings->SetStreamMenuEnabled(enabled);
    MakeBackend();
    // The key record outlives the backend, so it is emptied here to keep the first round's keys
    // out of the second.
    keys.keys.clear();
    const int combination[] = {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER,
                               SDL_CONTROLLER_BUTTON_LEFTSTICK, SDL_CONTROLLER_BUTTON_RIGHTSTICK};
    for (int button : combination) {
      Press(pad, button, true);
      Advance(100);
    }
    // One button let go is enough to end the combination. The other three are released afterwards
    // and must not send Ctrl+O again.
    Press(pad, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, false);
    Advance(100);
    for (int button : {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, SDL_CONTROLLER_BUTTON_LEFTSTICK,
                       SDL_CONTROLLER_BUTTON_RIGHTSTICK})
      Press(pad, button, false);
    std::vector<std::pair<int, Qt::KeyboardModifiers>> presses;
    // Key releases are left out; the order of the presses is part of the comparison, with Ctrl+O
    // after the four buttons' own keys.
    for (const auto& k : keys.keys)
      if (k.press) presses.emplace_back(k.key, k.modifiers);
    std::vector<std::pair<int, Qt::KeyboardModifiers>> expected{{Qt::Key_PageUp, Qt::NoModifier},
                                                               {Qt::Key_PageDown, Qt::NoModifier},
                                                               {Qt::Key_F1, Qt::NoModifier},
                                                               {Qt::Key_F2, Qt::NoModifier}};
    if (enabled) expected.emplace_back(Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(presses, expected);
    // The backend and its deferred deletions are finished before the next round builds a new one.
    backend.reset();
    DeleteLater();
  }
}

TEST_F(ControllerList, PadsComingAndGoingAddAndRemoveControllers) {
  MakeBackend();
  // Attached after the backend is built, so it counts the two arrivals and the one departure below
  // and nothing from the start.
  QSignalSpy changed(backend.get(), &QmlBackend::controllersChanged);
  VirtualController* dualsense = Attach(0x054c, 0x0ce6, "Pad A");
  VirtualController* other = Attach(0x045e, 0x02ea, "Pad B");
  EXPECT_EQ(changed.count(), 2);
  ASSERT_EQ(backend->qmlControllers().size(), 2);
  EXPECT_TRUE(Of(dualsense)->isDualSense());
  EXPECT_TRUE(Of(dualsense)->property("playStation").toBool());
  EXPECT_FALSE(Of(other)->property("dualSense").toBool());
  EXPECT_EQ(Of(dualsense)->GetVIDPID(), "0x054c:0x0ce6");
  // Taken before the pad leaves, while the controller can still be looked up. A QPointer turns
  // null when its object is destroyed.
  QPointer<QmlController> gone = Of(other);
  Detach(other);
  EXPECT_EQ(changed.count(), 3);
  ASSERT_EQ(backend->qmlControllers().size(), 1);
  EXPECT_EQ(backend->qmlControllers().first(), Of(dualsense));
  // The controller has already left the list; its destruction is checked only after the deferred
  // deletions have run.
  DeleteLater();
  EXPECT_TRUE(gone.isNull());
}

TEST_F(ControllerList, DetachingTheEditedControllerEndsTheEdit) {
  VirtualController* pad = Attach(0x054c, 0x0ce6);
  MakeBackend();
  // Beginning alone picks no pad: the button pressed next decides which controller is edited.
  backend->beginControllerMapping(false);
  Press(pad, SDL_CONTROLLER_BUTTON_A, true);
  ASSERT_TRUE(backend->controllerMappingInProgress());
  // Created once the edit is running, so the single change it counts is the end of the edit.
  QSignalSpy progress(backend.get(), &QmlBackend::controllerMappingInProgressChanged);
  Detach(pad);
  EXPECT_EQ(progress.count(), 1);
  EXPECT_FALSE(backend->controllerMappingInProgress());
  EXPECT_TRUE(backend->currentControllerMapping().isEmpty());
}

TEST_F(ControllerList, AGuidKeyedMappingMovesToTheVidPidAndIsInstalled) {
  // models of their own here: SDL keeps what is installed for the process and offers it to pads of the same model
  VirtualController* pad = Attach(0x054c, 0x0cd1, "Pad A");
  const QString guid = GuidOf(pad);
  const QString rest = "Swapped Pad,a:b1,b:b0,x:b2,y:b3";
  // Stored in the old form, with the GUID both as the key and as the first field of the value.
  settings->SetControllerMapping(guid, guid + "," + rest);
  MakeBackend();
  const QMap<QString, QString> stored = settings->GetControllerMappings();
  EXPECT_FALSE(stored.contains(guid));
  // The move drops the leading GUID from the value, as one VID/PID entry can serve pads with
  // different GUIDs. Installing puts the pad's own GUID in front again, which the SDL check below
  // relies on.
  EXPECT_EQ(stored.value("0x054c:0x0cd1"), rest);
  EXPECT_TRUE(Logged("Migrated controller mapping from platform-specific GUID: " + guid +
                     " to platform-agnostic VID/PID: 0x054c:0x0cd1"));
  EXPECT_TRUE(SdlMappingOf(guid).startsWith(guid + "," + rest)) << SdlMappingOf(guid).toStdString();
  EXPECT_TRUE(Logged("Updated controller mapping for guid: " + guid));
}

TEST_F(ControllerList, AStoredMappingIsInstalledForEveryPadOfItsModel) {
  VirtualController* a = Attach(0x054c, 0x0cd2, "Pad A");
  VirtualController* b = Attach(0x054c, 0x0cd2, "Pad B");
  // Same VID and PID but two GUIDs. Were they equal, a single installation would cover both pads
  // and the loop below would prove nothing.
  ASSERT_NE(GuidOf(a), GuidOf(b));
  settings->SetControllerMapping("0x054c:0x0cd2", "Remapped,a:b2,x:b0");
  MakeBackend();
  for (VirtualController* pad : {a, b})
    EXPECT_TRUE(SdlMappingOf(GuidOf(pad)).startsWith(GuidOf(pad) + ",Remapped,a:b2,x:b0"));
  // the mapping read before ours is kept: the first edit of the pad still counts as its default
  backend->beginControllerMapping(false);
  Press(a, SDL_CONTROLLER_BUTTON_A, true);
  ASSERT_TRUE(backend->controllerMappingInProgress());
  EXPECT_FALSE(backend->controllerMappingDefaultMapping());
}

TEST_F(ControllerList, AnUnreadableDefaultEndsTheRunAndLeavesTheRestPending) {
  VirtualController* first = Attach(0x1111, 0x0001, "First");
  VirtualController* second = Attach(0x1111, 0x0002, "Second");
  const QString unknown = "03000000ffff0000eeee000000000000";
  // The instance ID stays with the pad, while a device index can shift, so the replaced query
  // recognises the first pad by this ID.
  const SDL_JoystickID first_id = first->instance_id();
  // The first pad reports a GUID for which SDL has no mapping; other pads keep their real one.
  // Both values are captured by copy, so the function doesn't depend on this test's locals.
  GetControllerDeviceQueries().device_guid = [first_id, unknown](int index) {
    if (SDL_JoystickGetDeviceInstanceID(index) == first_id)
      return SDL_JoystickGetGUIDFromString(unknown.toLatin1().constData());
    return SDL_JoystickGetDeviceGUID(index);
  };
  ASSERT_TRUE(SdlMappingOf(unknown).isEmpty());
  // The mappings are held in a QMap, sorted by key, so 0x0001 is handled before 0x0002 and its
  // failure comes while the second is still to be done.
  settings->SetControllerMapping("0x1111:0x0001", "First Mapped,a:b1");
  settings->SetControllerMapping("0x1111:0x0002", "Second Mapped,a:b1");
  MakeBackend();
  EXPECT_TRUE(Logged("Error retrieving controller mapping of GUID " + unknown + "with error: "));
  EXPECT_FALSE(SdlMappingOf(GuidOf(second)).contains("Second Mapped")) << "the later key waits";
  // once SDL knows the GUID, the next run installs both
  ASSERT_EQ(SDL_GameControllerAddMapping((unknown + ",Unknown,a:b0").toLatin1().constData()), 1);
  // No connected pad has this model. Storing it serves to start another run, which then finds the
  // two waiting entries.
  settings->SetControllerMapping("0x9999:0x9999", "Unrelated,a:b0");
  EXPECT_TRUE(SdlMappingOf(unknown).startsWith(unknown + ",First Mapped,a:b1"));
  EXPECT_TRUE(SdlMappingOf(GuidOf(second)).startsWith(GuidOf(second) + ",Second Mapped,a:b1"));
}

TEST_F(ControllerList, WithoutTheGameControllerSubsystemNothingIsInstalledOrEdited) {
  // a pad that came and went leaves its GUID waiting for a stored mapping of its model
  VirtualController* pad = Attach(0x054c, 0x0ce8, "Gone Pad");
  const QString guid = GuidOf(pad);
  MakeBackend();
  Detach(pad);
  pads.clear();
  DeleteLater();
  Controller* lone = manager->OpenController(990003);  // no SDL handle: its mapping cannot be read
  ASSERT_TRUE(SDL_WasInit(SDL_INIT_GAMECONTROLLER));
  SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
  ASSERT_FALSE(SDL_WasInit(SDL_INIT_GAMECONTROLLER));
  // Emptied after the shutdown, so that what is gathered next was written by the two calls made
  // while the subsystem is down.
  Messages().clear();
  settings->SetControllerMapping("0x054c:0x0ce8", "Later,a:b1");
  backend->controllerMappingUpdate(lone);
  // Copied before the subsystem comes back, which keeps messages from the restart out of the
  // check.
  const QStringList while_down = Messages();
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
  EXPECT_TRUE(while_down.isEmpty()) << while_down.join("\n").toStdString();
  EXPECT_FALSE(backend->controllerMappingInProgress());
  // with the subsystem back, the same calls run: the GUID still waits, and the edit tries to read the mapping
  settings->SetControllerMapping("0x054c:0x0ce8", "Later,a:b2");
  EXPECT_TRUE(Logged(guid)) << Messages().join("\n").toStdString();
  backend->controllerMappingUpdate(lone);
  EXPECT_TRUE(Logged("Error retrieving controller mapping "));
  // Gives back the reference that OpenController handed out; `lone` must not be used after this.
  lone->Unref();
}

}  // namespace

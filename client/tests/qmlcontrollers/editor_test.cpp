// The controller mapping editor on a virtual pad's real SDL mapping: picking the pad, the rows, assignments, applying,
// resetting and capturing, each result read back from SDL and the settings.
#include "fixture.h"

#include <QSignalSpy>

namespace {

using sdl_test::VirtualController;
using qmlcontrollers_test::BackendFixture;

// The values name rows of the editor: they match a row's "buttonValue" and are the first argument
// of updateButton. Each is a single bit, so a sum such as 0x3 names no row. On the virtual pad's
// own mapping Cross reads b0, Moon b1, Pyramid b3 and Share (SDL's "back") b4.
constexpr int kCross = 0x1, kMoon = 0x2, kPyramid = 0x8, kDpadUp = 0x40, kShare = 0x2000;

// Helpers are public because the cases are plain lambdas that get the fixture by reference, not
// members of it.
class Editor : public BackendFixture {
 public:
  // Each pad is a model of its own by default: SDL keeps the mappings added for the process, and finds them for
  // other pads of the same model.
  VirtualController* MakePad(std::string name = {}, uint16_t vendor = 0x054c, uint16_t product = 0) {
    // The count runs for the whole process, so generated products never repeat between cases: the
    // first pad gets 0x0c01, the second 0x0c02.
    static int made = 0;
    ++made;
    if (name.empty()) name = "Editor Pad " + std::to_string(made);
    if (product == 0) product = static_cast<uint16_t>(0x0c00 + made);
    // An empty name already asks for a generated one, so "-" stands for a pad with no name. It
    // must be cleared after the generating step, which would otherwise fill it in again.
    if (name == "-") name.clear();
    VirtualController* pad = Attach(vendor, product, name);
    // The pad is attached and its events handled first, so a case's back-end starts with its first
    // pad already present. Later pads of the case share that back-end.
    if (!backend) MakeBackend();
    return pad;
  }
  // Picks the pad by pressing Cross on it.
  void Pick(VirtualController* pad, bool reset = false) {
    // Beginning only arms the editor; the next button press decides which pad is edited. The
    // release follows so that the button is not left held for the rest of the case.
    backend->beginControllerMapping(reset);
    Press(pad, SDL_CONTROLLER_BUTTON_A, true);
    Press(pad, SDL_CONTROLLER_BUTTON_A, false);
  }
  QStringList Inputs(int value) const {
    for (const QVariant& row : backend->currentControllerMapping()) {
      const QVariantMap map = row.toMap();
      if (map.value("buttonValue").toInt() == value) return map.value("physicalButton").toStringList();
    }
    // A missing row is a failure, while a row without inputs quietly gives an empty list. Without
    // this, a check that a row has become empty would also pass if the row had vanished.
    ADD_FAILURE() << "no row " << value;
    return {};
  }
  // Builds the key under which the settings store a mapping, in lower-case hex padded to four
  // digits: vendor 0x054c and product 0x0c01 give "0x054c:0x0c01". SDL is asked by device index,
  // so the pad must still be attached.
  static QString Model(VirtualController* pad) {
    return QString("0x%1:0x%2")
        .arg(SDL_JoystickGetDeviceVendor(pad->index()), 4, 16, QChar('0'))
        .arg(SDL_JoystickGetDeviceProduct(pad->index()), 4, 16, QChar('0'));
  }
  static QString Guid(VirtualController* pad) {
    char text[64];
    SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(pad->index()), text, sizeof(text));
    return QString::fromLatin1(text);
  }
  // Replaces SDL's mapping of the pad's GUID with `rest` (name and pairs) before the edit.
  static void Install(VirtualController* pad, const QString& rest) {
    // SDL returns 1 for a new mapping, 0 for a replaced one and -1 on error, so both successes
    // pass. A failed ASSERT leaves only this helper; the calling case goes on.
    ASSERT_GE(SDL_GameControllerAddMapping((Guid(pad) + "," + rest + ",").toUtf8().constData()), 0) << SDL_GetError();
  }
};

TEST_F(Editor, Cases) {
  struct Case {
    const char* name;
    std::function<void(Editor&)> run;
  };
  // An ASSERT that fails in a case returns from its lambda only, so the clean-up in the loop below
  // and the remaining cases still run.
  const Case cases[] = {
      {"a \"*\" name with no joystick name reads Unidentified Controller",
       [](Editor& t) {
         VirtualController* pad = t.MakePad("-");
         Install(pad, "*,a:b0,b:b1");
         t.Pick(pad);
         ASSERT_TRUE(t.backend->controllerMappingInProgress());
         EXPECT_EQ(t.backend->currentControllerType(), "Unidentified Controller");
       }},
      {"a \"*\" name takes the joystick's name",
       [](Editor& t) {
         VirtualController* pad = t.MakePad("Named Pad");
         Install(pad, "*,a:b0,b:b1");
         t.Pick(pad);
         EXPECT_EQ(t.backend->currentControllerType(), "Named Pad");
       }},
      {"dpup listed twice keeps both inputs in order, both mapped back to dpup",
       [](Editor& t) {
         VirtualController* pad = t.MakePad();
         Install(pad, "Twice,a:b0,dpup:b11,dpup:h0.1");
         t.Pick(pad);
         EXPECT_EQ(t.Inputs(kDpadUp), (QStringList{"b11", "h0.1"}));
         QSignalSpy changed(t.backend.get(), &QmlBackend::currentControllerMappingChanged);
         // Each input is offered to the slot the other one holds. Since the row already has both,
         // nothing is swapped or doubled and no signal is sent.
         t.backend->updateButton(kDpadUp, "h0.1", 0);
         t.backend->updateButton(kDpadUp, "b11", 1);
         EXPECT_EQ(changed.count(), 0);
         EXPECT_EQ(t.Inputs(kDpadUp), (QStringList{"b11", "h0.1"}));
       }},
      {"b3 to slot 0 of Cross: Pyramid loses it, b0 goes to nothing",
       [](Editor& t) {
         VirtualController* pad = t.MakePad();
         t.Pick(pad);
         ASSERT_EQ(t.Inputs(kCross), QStringList{"b0"});
         ASSERT_EQ(t.Inputs(kPyramid), QStringList{"b3"});
         QSignalSpy altered(t.backend.get(), &QmlBackend::controllerMappingAlteredChanged);
         // An input belongs to one row at a time, so b3 moves rather than being copied, and the
         // displaced b0 is not handed to Pyramid in exchange.
         t.backend->updateButton(kCross, "b3", 0);
         EXPECT_EQ(t.Inputs(kCross), QStringList{"b3"});
         EXPECT_TRUE(t.Inputs(kPyramid).isEmpty());
         EXPECT_TRUE(t.backend->controllerMappingAltered());
         EXPECT_EQ(altered.count(), 1);
         // b0 belongs to nothing now: giving it to Moon takes it from no one
         t.backend->updateButton(kMoon, "b0", 1);
         EXPECT_EQ(t.Inputs(kMoon), (QStringList{"b1", "b0"}));
         EXPECT_EQ(t.Inputs(kCross), QStringList{"b3"});
       }},
      {"b0 to slot 1 of Cross that holds it in slot 0 changes nothing",
       [](Editor& t) {
         VirtualController* pad = t.MakePad();
         t.Pick(pad);
         QSignalSpy changed(t.backend.get(), &QmlBackend::currentControllerMappingChanged);
         t.backend->updateButton(kCross, "b0", 1);
         EXPECT_EQ(changed.count(), 0);
         EXPECT_EQ(t.Inputs(kCross), QStringList{"b0"});
         EXPECT_FALSE(t.backend->controllerMappingAltered());
       }},
      {"assigning back to the start is unaltered again",
       [](Editor& t) {
         VirtualController* pad = t.MakePad();
         t.Pick(pad);
         t.backend->updateButton(kCross, "b3", 0);
         // Cross is back on b0 here, but b3 now belongs to no row and Pyramid is empty, so the
         // mapping still differs from the start. Only returning b3 makes it equal: the flag
         // compares states and does not count edits.
         t.backend->updateButton(kCross, "b0", 0);
         ASSERT_TRUE(t.backend->controllerMappingAltered());
         t.backend->updateButton(kPyramid, "b3", 0);
         EXPECT_FALSE(t.backend->controllerMappingAltered());
         EXPECT_EQ(t.Inputs(kCross), QStringList{"b0"});
       }},
      {"slots outside 0 and 1 append; a value outside the table changes nothing",
       [](Editor& t) {
         VirtualController* pad = t.MakePad();
         t.Pick(pad);
         t.backend->updateButton(kCross, "b20", -1);
         t.backend->updateButton(kCross, "b21", 7);
         EXPECT_EQ(t.Inputs(kCross), (QStringList{"b0", "b20", "b21"}));
         // b1 has an owner, so this also shows that a refused value does not first take the input
         // away from Moon.
         t.backend->updateButton(0x3, "b1", 0);
         EXPECT_EQ(t.Inputs(kMoon), QStringList{"b1"});
       }},
      {"a Steam virtual controller refuses a change but takes a reset",
       [](Editor& t) {
         VirtualController* pad = t.MakePad("Steam Pad", 0x28de, 0x11ff);
         QSignalSpy steam(t.backend.get(), &QmlBackend::controllerMappingSteamControllerSelected);
         t.Pick(pad);
         EXPECT_EQ(steam.count(), 1);
         EXPECT_FALSE(t.backend->controllerMappingInProgress());
         t.Press(pad, SDL_CONTROLLER_BUTTON_B, true);  // the pick is over: a further press starts nothing
         EXPECT_EQ(steam.count(), 1);
         t.Press(pad, SDL_CONTROLLER_BUTTON_B, false);
         // The same pad is now picked with the reset flag: the edit starts and the refusal signal
         // stays at its one earlier count.
         t.Pick(pad, true);
         EXPECT_EQ(steam.count(), 1);
         EXPECT_TRUE(t.backend->controllerMappingInProgress());
       }},
      {"apply stores the sorted text without the GUID, and the reset brings the default back",
       [](Editor& t) {
         VirtualController* pad = t.MakePad();
         const QString guid = Guid(pad);
         const QString original = t.SdlMappingOf(pad);
         ASSERT_TRUE(original.contains(",platform:")) << original.toStdString();
         t.Pick(pad);
         EXPECT_TRUE(t.backend->controllerMappingDefaultMapping());
         t.backend->updateButton(kCross, "b3", 0);
         t.backend->controllerMappingApply();
         const QString stored = t.settings->GetControllerMappings().value(Model(pad));
         EXPECT_FALSE(stored.contains(guid));
         EXPECT_TRUE(stored.startsWith(t.backend->currentControllerType() + ",a:b3,b:b1,back:b4,")) << stored.toStdString();
         EXPECT_TRUE(stored.contains(",platform:Linux"));
         QStringList elements;
         // Drops the leading name and keeps the part before each colon, so "a:b3" gives "a". A
         // trailing comma would add an empty element at the end, which sorts first and fails the
         // comparison.
         for (const QString& field : stored.split(',').mid(1)) elements << field.section(':', 0, 0);
         QStringList sorted = elements;
         std::sort(sorted.begin(), sorted.end());
         EXPECT_EQ(elements, sorted);
         // Only the beginning is compared, so text that SDL puts after the stored part does not
         // matter.
         EXPECT_TRUE(t.SdlMappingOf(pad).startsWith(guid + "," + stored)) << t.SdlMappingOf(pad).toStdString();
         t.backend->controllerMappingQuit();
         // a new edit runs on the stored mapping, no longer the default
         t.Pick(pad);
         EXPECT_FALSE(t.backend->controllerMappingDefaultMapping());
         EXPECT_EQ(t.Inputs(kCross), QStringList{"b3"});
         t.backend->controllerMappingReset();
         EXPECT_FALSE(t.backend->controllerMappingInProgress());
         EXPECT_FALSE(t.settings->GetControllerMappings().contains(Model(pad)));
         EXPECT_EQ(t.SdlMappingOf(pad).toStdString(), original.toStdString());
       }},
      {"an applied edit that reproduces the default drops the stored mapping",
       [](Editor& t) {
         // the default must read as the editor writes, with its elements in order
         VirtualController* pad = t.MakePad();
         // The elements a, b, back are already sorted. With another order the text written by the
         // editor could not equal this default, even with the same assignments.
         Install(pad, "Sorted,a:b0,b:b1,back:b4");
         const QString original = t.SdlMappingOf(pad);
         t.Pick(pad);
         t.backend->updateButton(kCross, "b4", 0);
         t.backend->controllerMappingApply();
         ASSERT_TRUE(t.settings->GetControllerMappings().contains(Model(pad)));
         t.backend->controllerMappingQuit();
         t.Pick(pad);
         // The second edit starts from the stored mapping, where Cross has b4 and Share nothing.
         // These two steps rebuild the default, and the result is judged against that default, not
         // against the mapping this edit began with.
         t.backend->updateButton(kCross, "b0", 0);
         t.backend->updateButton(kShare, "b4", 0);
         t.backend->controllerMappingApply();
         EXPECT_FALSE(t.settings->GetControllerMappings().contains(Model(pad)));
         EXPECT_EQ(t.SdlMappingOf(pad).toStdString(), original.toStdString());
       }},
      {"stick capture only while analog mapping is on",
       [](Editor& t) {
         VirtualController* pad = t.MakePad();
         t.Pick(pad);
         QSignalSpy selected(t.backend.get(), &QmlBackend::controllerMappingButtonSelected);
         t.backend->controllerMappingSelectButton();
         t.Axis(pad, SDL_CONTROLLER_AXIS_LEFTX, 20000);
         EXPECT_EQ(selected.count(), 0);
         // The ignored stick movement has not used up the capture, so this press answers the same
         // request.
         t.Press(pad, SDL_CONTROLLER_BUTTON_X, true);
         ASSERT_EQ(selected.count(), 1);
         EXPECT_EQ(selected.takeFirst().at(0).toString(), "b2");
         t.backend->setEnableAnalogStickMapping(true);
         t.backend->controllerMappingSelectButton();
         // The stick goes the negative way, yet the input is reported as plain a3, without a
         // direction.
         t.Axis(pad, SDL_CONTROLLER_AXIS_RIGHTY, -20000);
         ASSERT_EQ(selected.count(), 1);
         EXPECT_EQ(selected.takeFirst().at(0).toString(), "a3");
         // one input per capture
         t.Axis(pad, SDL_CONTROLLER_AXIS_RIGHTY, 0);
         EXPECT_EQ(selected.count(), 0);
         t.backend->controllerMappingQuit();
         EXPECT_FALSE(t.backend->enableAnalogStickMapping());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.run(*this);
    // A case that fails before making its pad leaves no back-end, hence the check.
    if (backend) backend->controllerMappingQuit();
    backend.reset();
    // No event loop runs between cases, so deferred deletions are delivered by hand: once for what
    // the back-end leaves, and again after the manager has handled the pads' removal.
    DeleteLater();
    pads.clear();
    Pump();
    DeleteLater();
    // All cases share one settings store, so a mapping left by one would still be there for the
    // next. keys() returns a list of its own, which removing entries does not disturb.
    for (const QString& key : settings->GetControllerMappings().keys()) settings->RemoveControllerMapping(key);
  }
}

}  // namespace

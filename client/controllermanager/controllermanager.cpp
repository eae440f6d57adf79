/*
 * Turns SDL's game controller events into the controller state that a stream sends, and drives
 * rumble, trigger effects and lights in the other direction. A single manager polls SDL from a Qt
 * timer, keeps the set of attached controllers, and routes each input event by its joystick
 * instance id to the matching open Controller. That object updates its state and signals
 * StateChanged, or reports a raw input while a button mapping is being made. Controllers are
 * shared and reference counted: OpenController hands out the reference, Unref gives it back. Since
 * the work hangs on timers, a running Qt event loop is needed for input to arrive.
 */
#include "controllermanager/controllermanager.h"

#include <QCoreApplication>

#include <cstring>

// These id sets hold USB vendor and product pairs, vendor first. The Controller constructor builds
// its lookup pair in the same order, so a swapped entry would never match.
const QSet<ControllerIdPair> rovend_dualsense_controller_ids = {{0x054c, 0x0ce6}};
const QSet<ControllerIdPair> rovend_dualsense_edge_controller_ids = {{0x054c, 0x0df2}};
const QSet<ControllerIdPair> rovend_handheld_controller_ids = {
    {0x28de, 0x1205},  // Steam Deck
    {0x0b05, 0x1abe},  // ROG Ally
    {0x17ef, 0x6182},  // Legion Go
    {0x0db0, 0x1901},  // Claw
};
const QSet<ControllerIdPair> rovend_steam_virtual_controller_ids = {{0x28de, 0x11ff}};

// Compared as exact text with what GuidText returns, so an entry has to be spelled as SDL prints
// it: 32 lowercase hex digits. A match alone doesn't exclude a device; UpdateAvailableControllers
// also checks that it has no buttons.
const QSet<QString> rovend_motion_controller_guids = {
    "03000000341a00003608000011010000", "030000004c0500006802000010010000", "030000004c0500006802000010810000",
    "030000004c0500006802000011010000", "030000004c0500006802000011810000", "030000006f0e00001402000011010000",
    "030000008f0e00000300000010010000", "050000004c0500006802000000010000", "050000004c0500006802000000800000",
    "050000004c0500006802000000810000", "05000000504c415953544154494f4e00", "060000004c0500006802000000010000",
    "030000004c050000a00b000011010000", "030000004c050000a00b000011810000", "030000004c050000c405000011010000",
    "030000004c050000c405000011810000", "030000004c050000cc09000000010000", "030000004c050000cc09000011010000",
    "030000004c050000cc09000011810000", "03000000c01100000140000011010000", "050000004c050000c405000000010000",
    "050000004c050000c405000000810000", "050000004c050000c405000001800000", "050000004c050000cc09000000010000",
    "050000004c050000cc09000000810000", "050000004c050000cc09000001800000", "050000004c050000cc090000df070000",
    "050000004c05000068020000dfff3f00", "030000004c050000cc09000000006800", "050000004c050000c4050000fffe3f00",
    "050000004c050000cc090000fffe3f00", "050000004c050000cc090000ffff3f00", "35643031303033326130316330353564",
    "030000004c050000cc09000000000000", "030000004c0500006802000000000000", "030000004c0500006802000000010000",
    "030000004c050000a00b000000010000", "030000004c050000c405000000000000", "030000004c050000c405000000010000",
    "03000000c01100000140000000010000", "030000004c050000a00b000000000000", "03000000250900000500000000000000",
    "03000000632500007505000000000000", "03000000888800000803000000000000", "030000008f0e00001431000000000000",
};

namespace {

constexpr float kStandardGravity = 9.80665f;

// The firmware version, power level and GUID lookups go through replaceable functions instead of
// direct SDL calls. The GUID one takes a device index, which shifts as devices come and go, not an
// instance id.
ControllerDeviceQueries DefaultQueries() {
  return {
      [](SDL_GameController* c) { return SDL_GameControllerGetFirmwareVersion(c); },
      [](SDL_Joystick* j) { return SDL_JoystickCurrentPowerLevel(j); },
      [](int device_index) { return SDL_JoystickGetDeviceGUID(device_index); },
  };
}

QString GuidText(SDL_JoystickGUID guid) {
  // SDL writes 32 hex digits and a terminating null, so 256 bytes leave ample room and the text is
  // not cut.
  char buf[256];
  SDL_JoystickGetGUIDString(guid, buf, sizeof(buf));
  return QString::fromUtf8(buf);
}

// The joystick instance id an input event belongs to; -1 for other events.
SDL_JoystickID EventInstance(const SDL_Event& event) {
  switch (event.type) {
    case SDL_JOYAXISMOTION: return event.jaxis.which;
    case SDL_JOYHATMOTION: return event.jhat.which;
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP: return event.jbutton.which;
    case SDL_CONTROLLERAXISMOTION: return event.caxis.which;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP: return event.cbutton.which;
    case SDL_CONTROLLERTOUCHPADDOWN:
    case SDL_CONTROLLERTOUCHPADMOTION:
    case SDL_CONTROLLERTOUCHPADUP: return event.ctouchpad.which;
    case SDL_CONTROLLERSENSORUPDATE: return event.csensor.which;
    default: return -1;
  }
}

}  // namespace

// Returns the one shared table by reference, so an assignment to a member changes what later
// lookups by the manager and by controllers use, until ResetControllerDeviceQueries puts the SDL
// functions back.
ControllerDeviceQueries& GetControllerDeviceQueries() {
  static ControllerDeviceQueries queries = DefaultQueries();
  return queries;
}

void ResetControllerDeviceQueries() { GetControllerDeviceQueries() = DefaultQueries(); }

// ---- ControllerManager ----

ControllerManager* ControllerManager::GetInstance() {
  // Created on the first call and owned by the application object. That call has to come after
  // QCoreApplication is constructed, or instance() is null and the manager gets no parent to
  // destroy it.
  static ControllerManager* instance = new ControllerManager(QCoreApplication::instance());
  return instance;
}

// The hints are set before SDL_Init because SDL's joystick drivers look at them while starting up.
// SDL_SetMainReady tells SDL that the program has its own main. If the start fails, neither timer
// is created, so no events are pumped.
ControllerManager::ControllerManager(QObject* parent) : QObject(parent) {
  SDL_SetMainReady();
  SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI_PS4_RUMBLE, "1");
  SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI_PS5_RUMBLE, "1");
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  // the Steam Deck's own controls are read over HID directly, not through SDL
  SDL_SetHint("SDL_JOYSTICK_HIDAPI_STEAMDECK", "0");
  if (SDL_Init(SDL_INIT_GAMECONTROLLER) < 0) return;  // inert: no controllers, no events

  pump_timer = new QTimer(this);
  connect(pump_timer, &QTimer::timeout, this, &ControllerManager::HandleEvents);
  // Polls every 4 ms, about 250 times a second, which bounds the delay the pump adds to an input
  // while the event loop is free.
  pump_timer->start(4);
  moved_timer = new QTimer(this);
  connect(moved_timer, &QTimer::timeout, this, &ControllerManager::CheckMoved);
  moved_timer->start(1000);
  UpdateAvailableControllers();
}

// The controllers are children of the manager, so any still alive are deleted by QObject's
// destructor, after this body. By then SDL_Quit has run, and ~Controller sees that the subsystem
// is down and leaves its handle alone.
ControllerManager::~ControllerManager() {
  open_controllers.clear();
  SDL_Quit();
}

// With this hint at 0 SDL reports face buttons by position and not by printed label, so the A that
// HandleButtonEvent maps to cross is the bottom button on whichever pad is used.
void ControllerManager::SetButtonsByPos() { SDL_SetHint(SDL_HINT_GAMECONTROLLER_USE_BUTTON_LABELS, "0"); }

// Rebuilds the set from scratch and signals only if it differs from the last one, so repeated
// device events for an unchanged set stay silent.
void ControllerManager::UpdateAvailableControllers() {
  if (!SDL_WasInit(SDL_INIT_GAMECONTROLLER)) return;
  QSet<int> current;
  auto& queries = GetControllerDeviceQueries();
  for (int i = 0; i < SDL_NumJoysticks(); i++) {
    if (!SDL_IsGameController(i)) continue;
    // Some pads show up with a second device of the same GUID that carries only motion data. The
    // GUID can't tell the two apart, so the device is opened briefly to count its buttons and
    // skipped if it has none. One that can't be opened stays in the list.
    if (rovend_motion_controller_guids.contains(GuidText(queries.device_guid(i)))) {
      SDL_Joystick* joy = SDL_JoystickOpen(i);
      if (joy) {
        int buttons = SDL_JoystickNumButtons(joy);
        SDL_JoystickClose(joy);
        if (buttons < 1) continue;
      }
    }
    // The instance id is stored, not the loop index: it stays the same while the device is
    // attached, and it is what OpenController and input events use as the key.
    current.insert(SDL_JoystickGetDeviceInstanceID(i));
  }
  if (current != available_controllers) {
    available_controllers = current;
    emit AvailableControllersUpdated();
  }
}

// Empties SDL's whole queue on each timer tick. The background check covers input events only;
// attached, removed and audio devices are handled even while the application is inactive.
void ControllerManager::HandleEvents() {
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    switch (event.type) {
      case SDL_JOYAXISMOTION:
      case SDL_JOYHATMOTION:
      case SDL_JOYBUTTONDOWN:
      case SDL_JOYBUTTONUP:
      case SDL_CONTROLLERAXISMOTION:
      case SDL_CONTROLLERBUTTONDOWN:
      case SDL_CONTROLLERBUTTONUP:
      case SDL_CONTROLLERTOUCHPADDOWN:
      case SDL_CONTROLLERTOUCHPADMOTION:
      case SDL_CONTROLLERTOUCHPADUP:
      case SDL_CONTROLLERSENSORUPDATE:
        if (allow_background_events || is_app_active) ControllerEvent(event);
        break;
      case SDL_JOYDEVICEADDED:
      case SDL_JOYDEVICEREMOVED:
        UpdateAvailableControllers();
        break;
      case SDL_AUDIODEVICEADDED:
        if (!event.adevice.iscapture) {
          // For an added device, which is an index into the playback list and not an opened
          // device's id, so it suits this name lookup. A null name is passed on as an empty
          // string.
          const char* name = SDL_GetAudioDeviceName(static_cast<int>(event.adevice.which), 0);
          emit AudioOutputDeviceAdded(name ? QString::fromUtf8(name) : QString());
        }
        break;
      default:
        break;
    }
  }
}

// Events of controllers that nobody has opened find no entry and are dropped.
void ControllerManager::ControllerEvent(SDL_Event event) {
  auto it = open_controllers.find(EventInstance(event));
  if (it == open_controllers.end()) return;
  Controller* controller = it.value();
  // Only a hat or button press picks the controller to be mapped; stick movement doesn't, since an
  // axis can drift by itself. The signal goes out before UpdateState, so a directly connected slot
  // can prepare the controller in time for this same event to be taken as its first mapping input.
  // The flag is then cleared, making this a one-time choice.
  if (creating_controller_mapping && (event.type == SDL_JOYHATMOTION || event.type == SDL_JOYBUTTONDOWN)) {
    emit controller->UpdatingControllerMapping(controller);
    creating_controller_mapping = false;
  }
  controller->UpdateState(event);
}

// Takes an SDL instance id. Each call adds a reference that the caller has to return with Unref,
// and callers with the same id share one object. If no attached device has that id, an object is
// still returned, with IsConnected false.
Controller* ControllerManager::OpenController(int device_id) {
  auto it = open_controllers.find(device_id);
  if (it != open_controllers.end()) {
    it.value()->Ref();
    return it.value();
  }
  auto* controller = new Controller(device_id, this);
  open_controllers.insert(device_id, controller);
  controller->Ref();
  return controller;
}

// Compares the pointer as well as the id, so a closing controller can remove only its own entry
// and never a newer object stored under the same id.
void ControllerManager::ControllerClosed(Controller* controller) {
  auto it = open_controllers.find(controller->GetDeviceID());
  if (it != open_controllers.end() && it.value() == controller) open_controllers.erase(it);
}

// Runs once a second and folds all movement since the last run into one signal: hundreds of stick
// events within a second give a single ControllerMoved.
void ControllerManager::CheckMoved() {
  if (!moved) return;
  moved = false;
  emit ControllerMoved();
}

// ---- Controller ----

Controller::Controller(int device_id, ControllerManager* manager) : QObject(manager), manager(manager), id(device_id) {
  rovend_orientation_tracker_init(&orientation_tracker);
  rovend_controller_state_set_idle(&state);
  // The handle stays null if SDL isn't running, the id isn't found or the open fails. The object
  // remains usable, as the methods that need the handle check for it.
  if (!SDL_WasInit(SDL_INIT_GAMECONTROLLER)) return;
  // SDL opens by index while callers hold an instance id, so the index is searched for here.
  for (int i = 0; i < SDL_NumJoysticks(); i++) {
    if (SDL_JoystickGetDeviceInstanceID(i) != device_id) continue;
    controller = SDL_GameControllerOpen(i);
    if (!controller) break;
    // SDL sends sensor updates only for sensors that have been switched on; without these calls
    // HandleSensorEvent would get nothing.
    if (SDL_GameControllerHasSensor(controller, SDL_SENSOR_ACCEL))
      SDL_GameControllerSetSensorEnabled(controller, SDL_SENSOR_ACCEL, SDL_TRUE);
    if (SDL_GameControllerHasSensor(controller, SDL_SENSOR_GYRO))
      SDL_GameControllerSetSensorEnabled(controller, SDL_SENSOR_GYRO, SDL_TRUE);
    has_led = SDL_GameControllerHasLED(controller);
    ControllerIdPair pair(SDL_GameControllerGetVendor(controller), SDL_GameControllerGetProduct(controller));
    is_dualsense = rovend_dualsense_controller_ids.contains(pair);
    is_handheld = rovend_handheld_controller_ids.contains(pair);
    is_dualsense_edge = rovend_dualsense_edge_controller_ids.contains(pair);
    auto& queries = GetControllerDeviceQueries();
    firmware_version = queries.firmware_version(controller);
    guid = queries.device_guid(i);
    // The same id set is checked against two sources: the ids embedded in the GUID here, and the
    // ids the opened controller reports below. The answers can differ, so they are kept in
    // separate flags.
    uint16_t guid_vendor = 0, guid_product = 0;
    SDL_GetJoystickGUIDInfo(guid, &guid_vendor, &guid_product, nullptr, nullptr);
    is_steam_virtual = rovend_steam_virtual_controller_ids.contains(ControllerIdPair(guid_vendor, guid_product));
    is_steam_virtual_unmasked = rovend_steam_virtual_controller_ids.contains(pair);
    break;
  }
}

Controller::~Controller() {
  // Also covers the case where SDL has already been shut down and the handle is no longer valid.
  if (!controller || !SDL_WasInit(SDL_INIT_GAMECONTROLLER)) return;
  if (IsAnyDualSense()) {
    // let go of the adaptive triggers
    DualSenseEffects effects = EffectsBase();
    effects[0] |= 0x04 | 0x08;
    effects[1] |= 0x40;
    effects[10] = 5;
    effects[21] = 5;
    SendEffects(effects);
  }
  // Rumble is stopped while the handle is still open; closing has to come last.
  SetRumble(0, 0);
  SDL_GameControllerClose(controller);
}

void Controller::Unref() {
  if (--ref != 0) return;  // a surplus Unref never closes twice
  // The entry leaves the manager's map before the deferred delete. An OpenController call in
  // between therefore creates a new object instead of returning one about to be destroyed.
  manager->ControllerClosed(this);
  deleteLater();
}

bool Controller::IsConnected() const { return controller && SDL_GameControllerGetAttached(controller); }

bool Controller::IsPS() const {
  if (!controller) return false;
  switch (SDL_GameControllerGetType(controller)) {
    case SDL_CONTROLLER_TYPE_PS3:
    case SDL_CONTROLLER_TYPE_PS4:
    case SDL_CONTROLLER_TYPE_PS5: return true;
    default: return false;
  }
}

bool Controller::IsWireless() const {
  if (!controller) return false;
  // Judged by the power level: a battery level from empty to full counts as wireless, while wired
  // and unknown give false.
  switch (GetControllerDeviceQueries().power_level(SDL_GameControllerGetJoystick(controller))) {
    case SDL_JOYSTICK_POWER_EMPTY:
    case SDL_JOYSTICK_POWER_LOW:
    case SDL_JOYSTICK_POWER_MEDIUM:
    case SDL_JOYSTICK_POWER_FULL: return true;
    default: return false;
  }
}

// Pads both ids to four hex digits, so vendor 0x54c and product 0xce6 give "0x054c:0x0ce6".
QString Controller::GetVIDPIDString() const {
  if (!controller) return {};
  return QString("0x%1:0x%2")
      .arg(SDL_GameControllerGetVendor(controller), 4, 16, QChar('0'))
      .arg(SDL_GameControllerGetProduct(controller), 4, 16, QChar('0'));
}

QString Controller::GetType() const {
  if (!controller) return {};
  return QString("%1").arg(QString::fromUtf8(SDL_JoystickName(SDL_GameControllerGetJoystick(controller))));
}

QString Controller::GetGUIDString() const {
  if (!controller) return {};
  return QString("%1").arg(GuidText(guid));
}

QString Controller::GetName() const {
  if (!controller) return {};
  // The two-argument arg() fills both places in one pass, so a percent sign and digit inside a
  // device name are not taken for a placeholder.
  return QString("%1 (%2)").arg(GetType(), GetGUIDString());
}

void Controller::ChangeLEDColor(uint8_t red, uint8_t green, uint8_t blue) {
  if (controller && has_led) SDL_GameControllerSetLED(controller, red, green, blue);
}

void Controller::ChangePlayerIndex(uint8_t index) {
  if (controller) SDL_GameControllerSetPlayerIndex(controller, index);
}

// Each effects packet starts from zeros plus the manager's current intensity, so an intensity
// change reaches the pad with the next packet sent and not before.
DualSenseEffects Controller::EffectsBase() const {
  DualSenseEffects effects{};
  effects[36] = manager->GetDualSenseIntensity();
  return effects;
}

void Controller::SendEffects(const DualSenseEffects& effects) {
  SDL_GameControllerSendEffect(controller, effects.data(), kDualSenseEffectsSize);
}

void Controller::WriteDualSenseRumble(uint8_t left, uint8_t right) {
  DualSenseEffects effects = EffectsBase();
  effects[0] |= 0x02;
  effects[1] |= 0x40;
  // older DualSense firmware only knows the compatibility vibration with half the strength range
  const bool compat = is_dualsense && !is_dualsense_edge && firmware_version >= 0x0001 && firmware_version <= 0x0223;
  // Applies up to and including firmware 0x0223. Version 0, which SDL gives when it can't tell,
  // and the Edge model take the other branch. In this mode a strength of 200 is sent as 100.
  if (compat) {
    effects[0] |= 0x01;
    left >>= 1;
    right >>= 1;
  } else {
    effects[38] |= 0x04;
  }
  effects[3] = left;
  effects[2] = right;
  SendEffects(effects);
}

// Strengths are 0 to 255. Other pads take 16 bits, so 255 becomes 65280, and SDL ends their rumble
// after 5000 ms unless a later call renews it.
void Controller::SetRumble(uint8_t left, uint8_t right) {
  if (!controller) return;
  if (IsAnyDualSense()) {
    WriteDualSenseRumble(left, right);
    return;
  }
  SDL_GameControllerRumble(controller, left << 8, right << 8, 5000);
}

// Does nothing on other pads, unlike SetRumble, which falls back to SDL's ordinary rumble.
void Controller::SetDualSenseRumble(uint8_t left, uint8_t right) {
  if (IsAnyDualSense()) WriteDualSenseRumble(left, right);
}

void Controller::SetHapticRumble(uint16_t left, uint16_t right) {
  if (!controller) return;
  // For example 0xFF00 is reduced to 255, and to 127 after the compatibility shift. Other pads
  // below get the full 16-bit value.
  if (IsAnyDualSense()) {
    // the 16-bit strengths reduced to a byte; the compatibility shift then halves them once more
    WriteDualSenseRumble(static_cast<uint8_t>(left >> 8), static_cast<uint8_t>(right >> 8));
    return;
  }
  SDL_GameControllerRumble(controller, left, right, 5000);
}

// Both data pointers must have 10 readable bytes, as they are copied without a length check. Each
// trigger's type byte sits directly before its data: 10 and 11 to 20 for the right, 21 and 22 to
// 31 for the left.
void Controller::SetTriggerEffects(uint8_t type_left, const uint8_t* data_left, uint8_t type_right,
                                   const uint8_t* data_right) {
  if (!IsAnyDualSense()) return;
  DualSenseEffects effects = EffectsBase();
  effects[0] |= 0x04 | 0x08;
  effects[1] |= 0x40;
  effects[21] = type_left;
  std::memcpy(effects.data() + 22, data_left, 10);
  effects[10] = type_right;
  std::memcpy(effects.data() + 11, data_right, 10);
  SendEffects(effects);
}

void Controller::SetDualsenseMic(bool lit) {
  if (!IsAnyDualSense()) return;
  DualSenseEffects effects = EffectsBase();
  effects[1] |= 0x01 | 0x02;
  effects[8] = lit ? 1 : 0;
  effects[9] = lit ? 0x08 : 0x00;
  SendEffects(effects);
}

// Makes the pad's present position the new reference. The last accelerometer reading is handed
// over as the zero, the tracker starts afresh, and one update with the last known values and
// timestamp refreshes the state at once instead of at the next sensor event. StateChanged is not
// emitted here.
void Controller::resetMotionControls() {
  if (!controller) return;
  rovend_accel_new_zero_set_active(&accel_zero, real_accel.accel_x, real_accel.accel_y, real_accel.accel_z, false);
  rovend_orientation_tracker_init(&orientation_tracker);
  rovend_orientation_tracker_update(&orientation_tracker, state.gyro_x, state.gyro_y, state.gyro_z,
                                    real_accel.accel_x, real_accel.accel_y, real_accel.accel_z, &accel_zero, false,
                                    orient_timestamp);
  rovend_orientation_tracker_apply_to_controller_state(&orientation_tracker, &state);
}

// Each handler returns whether listeners should hear of a change, and only then is movement marked
// and StateChanged emitted. Raw joystick events serve the mapping alone and never count as a
// change, so a press that SDL reports both ways is not signalled twice.
void Controller::UpdateState(SDL_Event event) {
  bool changed = false;
  switch (event.type) {
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP: changed = HandleButtonEvent(event.cbutton); break;
    case SDL_CONTROLLERAXISMOTION: changed = HandleAxisEvent(event.caxis); break;
    case SDL_CONTROLLERSENSORUPDATE: changed = HandleSensorEvent(event.csensor); break;
    case SDL_CONTROLLERTOUCHPADDOWN:
    case SDL_CONTROLLERTOUCHPADMOTION:
    case SDL_CONTROLLERTOUCHPADUP: changed = HandleTouchpadEvent(event.ctouchpad); break;
    case SDL_JOYHATMOTION:
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYAXISMOTION: HandleMappingEvent(event); break;
    default: break;
  }
  if (!changed) return;
  manager->MarkMoved();
  emit StateChanged();
}

bool Controller::HandleButtonEvent(const SDL_ControllerButtonEvent& event) {
  const bool down = event.type == SDL_CONTROLLERBUTTONDOWN;
  if (event.button == SDL_CONTROLLER_BUTTON_MISC1) {
    // the microphone button: a modifier while held, a mute key when let go
    if (down) {
      micbutton_push = true;
      return true;
    }
    micbutton_push = false;
    emit MicButtonPush();
    // False, because letting go of this button is announced by MicButtonPush and changes nothing
    // in the state to be sent.
    return false;
  }
  uint32_t bit;
  switch (event.button) {
    case SDL_CONTROLLER_BUTTON_A: bit = ROVEND_CONTROLLER_BUTTON_CROSS; break;
    case SDL_CONTROLLER_BUTTON_B: bit = ROVEND_CONTROLLER_BUTTON_MOON; break;
    case SDL_CONTROLLER_BUTTON_X: bit = ROVEND_CONTROLLER_BUTTON_BOX; break;
    case SDL_CONTROLLER_BUTTON_Y: bit = ROVEND_CONTROLLER_BUTTON_PYRAMID; break;
    case SDL_CONTROLLER_BUTTON_BACK: bit = ROVEND_CONTROLLER_BUTTON_SHARE; break;
    case SDL_CONTROLLER_BUTTON_GUIDE: bit = ROVEND_CONTROLLER_BUTTON_PS; break;
    case SDL_CONTROLLER_BUTTON_START: bit = ROVEND_CONTROLLER_BUTTON_OPTIONS; break;
    case SDL_CONTROLLER_BUTTON_LEFTSTICK: bit = ROVEND_CONTROLLER_BUTTON_L3; break;
    case SDL_CONTROLLER_BUTTON_RIGHTSTICK: bit = ROVEND_CONTROLLER_BUTTON_R3; break;
    case SDL_CONTROLLER_BUTTON_LEFTSHOULDER: bit = ROVEND_CONTROLLER_BUTTON_L1; break;
    case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER: bit = ROVEND_CONTROLLER_BUTTON_R1; break;
    case SDL_CONTROLLER_BUTTON_DPAD_UP: bit = ROVEND_CONTROLLER_BUTTON_DPAD_UP; break;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN: bit = ROVEND_CONTROLLER_BUTTON_DPAD_DOWN; break;
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT: bit = ROVEND_CONTROLLER_BUTTON_DPAD_LEFT; break;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: bit = ROVEND_CONTROLLER_BUTTON_DPAD_RIGHT; break;
    case SDL_CONTROLLER_BUTTON_TOUCHPAD: bit = ROVEND_CONTROLLER_BUTTON_TOUCHPAD; break;
    default: return false;  // paddles
  }
  if (down) {
    // While the microphone button is held, a press is kept out of the buttons sent, but true is
    // still returned so that listeners get StateChanged.
    if (!micbutton_push) state.buttons |= bit;
    return true;
  }
  if (micbutton_push) {
    micbutton_push = false;
    emit MicButtonPush();
    return false;
  }
  state.buttons &= ~bit;
  return true;
}

bool Controller::HandleAxisEvent(const SDL_ControllerAxisEvent& event) {
  switch (event.axis) {
    case SDL_CONTROLLER_AXIS_LEFTX: state.left_x = event.value; break;
    case SDL_CONTROLLER_AXIS_LEFTY: state.left_y = event.value; break;
    case SDL_CONTROLLER_AXIS_RIGHTX: state.right_x = event.value; break;
    case SDL_CONTROLLER_AXIS_RIGHTY: state.right_y = event.value; break;
    // SDL's trigger range of 0 to 32767 is cut to a byte: 32767 >> 7 is 255 and 16384 >> 7 is 128.
    // Stick values are passed on at full range.
    case SDL_CONTROLLER_AXIS_TRIGGERLEFT: state.l2_state = static_cast<uint8_t>(event.value >> 7); break;
    case SDL_CONTROLLER_AXIS_TRIGGERRIGHT: state.r2_state = static_cast<uint8_t>(event.value >> 7); break;
    default: return false;
  }
  return true;
}

bool Controller::HandleSensorEvent(const SDL_ControllerSensorEvent& event) {
  // Milliseconds to microseconds. The product is formed in 64 bits and cut to 32, so the value
  // wraps to zero after about 71.6 minutes.
  const uint32_t timestamp = static_cast<uint32_t>(static_cast<uint64_t>(event.timestamp) * 1000u);
  switch (event.sensor) {
    case SDL_SENSOR_ACCEL: {
      const float ax = event.data[0] / kStandardGravity;
      const float ay = event.data[1] / kStandardGravity;
      const float az = event.data[2] / kStandardGravity;
      // The reading is kept in g in real_accel, where resetMotionControls later picks it up as the
      // new zero.
      rovend_accel_new_zero_set_active(&real_accel, ax, ay, az, true);
      rovend_orientation_tracker_update(&orientation_tracker, state.gyro_x, state.gyro_y, state.gyro_z, ax, ay, az,
                                        &accel_zero, false, timestamp);
      break;
    }
    // Each sensor reports separately, so an update joins the new values of one with the values of
    // the other already held: the gyroscope branch takes acceleration from state, the
    // accelerometer branch takes rotation from it.
    case SDL_SENSOR_GYRO:
      rovend_orientation_tracker_update(&orientation_tracker, event.data[0], event.data[1], event.data[2],
                                        state.accel_x, state.accel_y, state.accel_z, &accel_zero, true, timestamp);
      break;
    default: return false;
  }
  // Remembered so that resetMotionControls can restart the tracker on the same time line.
  orient_timestamp = timestamp;
  rovend_orientation_tracker_apply_to_controller_state(&orientation_tracker, &state);
  return true;
}

bool Controller::HandleTouchpadEvent(const SDL_ControllerTouchpadEvent& event) {
  // SDL numbers fingers per touchpad, so both numbers form the key that leads to the touch id
  // given out by the controller state.
  const auto key = std::make_pair(static_cast<int64_t>(event.touchpad), static_cast<int64_t>(event.finger));
  // SDL's positions run from 0 to 1 and the scaled result is truncated: the centre (0.5, 0.5)
  // becomes (960, 539).
  const auto x = static_cast<uint16_t>(event.x * 1920.f);
  const auto y = static_cast<uint16_t>(event.y * 1079.f);
  auto it = touch_ids.find(key);
  switch (event.type) {
    case SDL_CONTROLLERTOUCHPADDOWN: {
      // At most two touches are tracked. A further finger gets no entry, so its later movement and
      // release are ignored as well.
      if (touch_ids.size() >= 2) return false;
      const int8_t touch_id = rovend_controller_state_start_touch(&state, x, y);
      if (touch_id < 0) return false;
      touch_ids[key] = static_cast<uint8_t>(touch_id);
      return true;
    }
    case SDL_CONTROLLERTOUCHPADMOTION:
      if (it == touch_ids.end()) return false;
      rovend_controller_state_set_touch_pos(&state, it->second, x, y);
      return true;
    // Stands for the finger being lifted, the one remaining type that UpdateState passes in.
    // Erasing the entry makes room for another touch.
    default:
      if (it == touch_ids.end()) return false;
      rovend_controller_state_stop_touch(&state, it->second);
      touch_ids.erase(it);
      return true;
  }
}

// Takes a single input after updating_mapping_button is set and describes it in SDL's mapping
// notation: "h0.1" for hat 0 with value 1, "b3" for button 3, "a2" for axis 2. An axis counts only
// while analog_stick_mapping is set; otherwise its movement is ignored and the wait goes on.
void Controller::HandleMappingEvent(const SDL_Event& event) {
  if (!updating_mapping_button) return;
  QString text;
  if (event.type == SDL_JOYHATMOTION) {
    text = QString("h%1.%2").arg(event.jhat.hat).arg(event.jhat.value);
  } else if (event.type == SDL_JOYBUTTONDOWN) {
    text = QString("b%1").arg(event.jbutton.button);
  } else if (analog_stick_mapping) {
    text = QString("a%1").arg(event.jaxis.axis);
  } else {
    return;
  }
  // Cleared before the signal, so a slot may set it again right away to ask for the next input.
  updating_mapping_button = false;
  emit NewButtonMapping(text);
}

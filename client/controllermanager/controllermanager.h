#pragma once

// The client's game controllers, read through SDL2's game-controller layer. ControllerManager (one per process) owns
// SDL's game-controller subsystem, drains SDL's event queue every 4 ms on the GUI thread, keeps the set of usable
// controllers and routes each event to the open Controller it belongs to. A Controller turns those events into the
// console's controller state (touches and motion included) and drives rumble, DualSense trigger effects, the light
// bar, the player index and the microphone LED back to the device. Everything runs on the GUI thread; only the device
// kind queries, which read flags fixed at opening, may be called from other threads.

#include "rovend/controller.h"
#include "rovend/orientation.h"

#include <QMap>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QString>
#include <QTimer>

#include <SDL2/SDL.h>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <utility>

using ControllerIdPair = QPair<uint16_t, uint16_t>;  // (vendor id, product id)

extern const QSet<ControllerIdPair> rovend_dualsense_controller_ids;
extern const QSet<ControllerIdPair> rovend_dualsense_edge_controller_ids;
extern const QSet<ControllerIdPair> rovend_handheld_controller_ids;
extern const QSet<ControllerIdPair> rovend_steam_virtual_controller_ids;
// GUIDs of controllers whose motion sensors show up as a joystick of their own: such a device without buttons is
// never offered as a controller.
extern const QSet<QString> rovend_motion_controller_guids;

// The device facts that SDL reads from the hardware and that its virtual joysticks cannot report. The program keeps
// SDL's own answers; tests replace them.
struct ControllerDeviceQueries {
  std::function<uint16_t(SDL_GameController*)> firmware_version;
  std::function<SDL_JoystickPowerLevel(SDL_Joystick*)> power_level;
  std::function<SDL_JoystickGUID(int device_index)> device_guid;
};
ControllerDeviceQueries& GetControllerDeviceQueries();
void ResetControllerDeviceQueries();

constexpr int kDualSenseEffectsSize = 47;
using DualSenseEffects = std::array<uint8_t, kDualSenseEffectsSize>;

class Controller;

class ControllerManager : public QObject {
  Q_OBJECT

 public:
  static ControllerManager* GetInstance();
  ~ControllerManager() override;

  QSet<int> GetAvailableControllers() const { return available_controllers; }
  Controller* OpenController(int device_id);
  void SetAllowJoystickBackgroundEvents(bool allow) { allow_background_events = allow; }
  void SetIsAppActive(bool active) { is_app_active = active; }
  bool IsAppActive() const { return is_app_active; }
  void creatingControllerMapping(bool creating) { creating_controller_mapping = creating; }
  void SetDualSenseIntensity(uint8_t intensity) { dualsense_intensity = intensity; }
  uint8_t GetDualSenseIntensity() const { return dualsense_intensity; }
  void SetButtonsByPos();
  void ControllerClosed(Controller* controller);
  void CheckMoved();
  void MarkMoved() { moved = true; }

 public slots:
  void UpdateAvailableControllers();
  void HandleEvents();
  void ControllerEvent(SDL_Event event);

 signals:
  void AvailableControllersUpdated();
  void ControllerMoved();
  void AudioOutputDeviceAdded(QString name);

 private:
  explicit ControllerManager(QObject* parent);

  QSet<int> available_controllers;
  QMap<int, Controller*> open_controllers;
  bool creating_controller_mapping = false;
  bool allow_background_events = true;
  bool is_app_active = true;
  bool moved = false;
  uint8_t dualsense_intensity = 0;
  QTimer* pump_timer = nullptr;
  QTimer* moved_timer = nullptr;
};

class Controller : public QObject {
  Q_OBJECT
  friend class ControllerManager;

 public:
  ~Controller() override;

  void Ref() { ref++; }
  void Unref();

  bool IsConnected() const;
  int GetDeviceID() const { return id; }
  rovend_controller_state_t GetState() const { return state; }
  bool IsPS() const;
  bool IsWireless() const;
  bool IsDualSense() const { return controller && is_dualsense; }
  bool IsDualSenseEdge() const { return controller && is_dualsense_edge; }
  bool IsHandheld() const { return controller && is_handheld; }
  bool IsSteamVirtual() const { return controller && is_steam_virtual; }
  bool IsSteamVirtualUnmasked() const { return controller && is_steam_virtual_unmasked; }
  QString GetVIDPIDString() const;
  QString GetType() const;
  QString GetGUIDString() const;
  QString GetName() const;

  void ChangeLEDColor(uint8_t red, uint8_t green, uint8_t blue);
  void ChangePlayerIndex(uint8_t index);
  void SetRumble(uint8_t left, uint8_t right);
  void SetDualSenseRumble(uint8_t left, uint8_t right);
  void SetHapticRumble(uint16_t left, uint16_t right);
  void SetTriggerEffects(uint8_t type_left, const uint8_t* data_left, uint8_t type_right, const uint8_t* data_right);
  void SetDualsenseMic(bool lit);
  void resetMotionControls();
  void StartUpdatingMapping() { emit UpdatingControllerMapping(this); }
  void IsUpdatingMappingButton(bool updating) { updating_mapping_button = updating; }
  void EnableAnalogStickMapping(bool enabled) { analog_stick_mapping = enabled; }

 signals:
  void StateChanged();
  void MicButtonPush();
  void NewButtonMapping(QString button);
  void UpdatingControllerMapping(Controller* controller);

 private:
  Controller(int device_id, ControllerManager* manager);
  void UpdateState(SDL_Event event);
  bool HandleButtonEvent(const SDL_ControllerButtonEvent& event);
  bool HandleAxisEvent(const SDL_ControllerAxisEvent& event);
  bool HandleSensorEvent(const SDL_ControllerSensorEvent& event);
  bool HandleTouchpadEvent(const SDL_ControllerTouchpadEvent& event);
  void HandleMappingEvent(const SDL_Event& event);
  bool IsAnyDualSense() const { return controller && (is_dualsense || is_dualsense_edge); }
  DualSenseEffects EffectsBase() const;  // zeroed block with the motor power level
  void SendEffects(const DualSenseEffects& effects);
  void WriteDualSenseRumble(uint8_t left, uint8_t right);

  int ref = 0;
  ControllerManager* manager;
  int id;
  rovend_orientation_tracker_t orientation_tracker;
  rovend_controller_state_t state;
  bool updating_mapping_button = false;
  bool analog_stick_mapping = false;
  bool is_dualsense = false;
  bool is_handheld = false;
  bool is_steam_virtual = false;
  bool is_steam_virtual_unmasked = false;
  bool is_dualsense_edge = false;
  bool has_led = false;
  bool micbutton_push = false;
  uint16_t firmware_version = 0;
  SDL_JoystickGUID guid{};
  std::map<std::pair<int64_t, int64_t>, uint8_t> touch_ids;
  SDL_GameController* controller = nullptr;
  rovend_accel_new_zero_t accel_zero{0.f, 0.f, 0.f};
  rovend_accel_new_zero_t real_accel{0.f, 1.f, 0.f};
  uint32_t orient_timestamp = 0;
};

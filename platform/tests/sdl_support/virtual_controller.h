#pragma once

// A game controller for tests: an SDL2 virtual joystick of the game-controller type with a chosen vendor and product,
// every button and axis of SDL's game-controller layer, and callbacks that record what is sent to it. Input is set on
// the virtual joystick and reaches SDL's event queue on the next event pump. Touchpad and sensor events, which SDL's
// virtual joysticks cannot produce, are pushed as events carrying the device's instance id.

#include <SDL2/SDL.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace sdl_test {

struct RumbleCall {
  uint16_t low, high;
};

class VirtualController {
 public:
  // SDL's joystick subsystem must be running.
  VirtualController(uint16_t vendor, uint16_t product, const std::string& name = "Virtual Controller",
                    int extra_buttons = 0, int hats = 1);
  ~VirtualController();
  VirtualController(const VirtualController&) = delete;
  VirtualController& operator=(const VirtualController&) = delete;

  bool ok() const { return device_index >= 0; }
  SDL_JoystickID instance_id() const { return instance; }
  int index() const;  // present device index, -1 when gone
  void Detach();

  // Input through the virtual joystick (reported when SDL next updates its joysticks).
  void SetButton(int button, bool down);
  void SetAxis(int axis, int16_t value);
  void SetHat(int hat, uint8_t value);

  // Input SDL's virtual joysticks lack, pushed straight onto the event queue.
  void PushTouchpad(uint32_t type, int touchpad, int finger, float x, float y);
  void PushSensor(SDL_SensorType sensor, float a, float b, float c);

  // What the client sent.
  std::vector<RumbleCall> rumbles;
  std::vector<std::array<uint8_t, 3>> leds;
  std::vector<int> player_indices;
  std::vector<std::vector<uint8_t>> effects;

 private:
  SDL_Joystick* joystick = nullptr;  // kept open so input can be set
  int device_index = -1;
  SDL_JoystickID instance = -1;
  std::string name_;
};

}  // namespace sdl_test

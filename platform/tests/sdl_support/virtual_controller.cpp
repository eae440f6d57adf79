/*
 * Attaches a virtual game controller to SDL, feeds it input and records what SDL sends back. The
 * constructor describes the device, attaches it and opens it; SDL then calls the lambdas, which
 * reach the object through the userdata pointer and append to its public lists. Buttons, axes and
 * hats go through the open joystick, while touchpad and sensor input is pushed as ready-made
 * events. SDL's joystick subsystem must be running before construction.
 */
#include "sdl_support/virtual_controller.h"

#include <algorithm>

namespace sdl_test {

namespace {

VirtualController* Self(void* userdata) { return static_cast<VirtualController*>(userdata); }

}  // namespace

VirtualController::VirtualController(uint16_t vendor, uint16_t product, const std::string& name, int extra_buttons,
                                     int hats)
    : name_(name) {
  SDL_VirtualJoystickDesc desc;
  // Callbacks not assigned below stay null.
  SDL_zero(desc);
  desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
  desc.naxes = SDL_CONTROLLER_AXIS_MAX;
  desc.nbuttons = static_cast<Uint16>(SDL_CONTROLLER_BUTTON_MAX + extra_buttons);
  desc.nhats = static_cast<Uint16>(hats);
  desc.vendor_id = vendor;
  desc.product_id = product;
  // Only the standard buttons enter the mask; extra ones are numbered after them and stay plain
  // joystick buttons. A mask of n low bits is (1 << n) - 1, so six axes give 0x3F.
  desc.button_mask = (1u << std::min<int>(desc.nbuttons, SDL_CONTROLLER_BUTTON_MAX)) - 1;
  desc.axis_mask = (1u << SDL_CONTROLLER_AXIS_MAX) - 1;
  desc.name = name_.c_str();
  // The callbacks hold this address, so the object must stay in place while attached.
  desc.userdata = this;
  desc.SetPlayerIndex = [](void* u, int index) { Self(u)->player_indices.push_back(index); };
  desc.Rumble = [](void* u, Uint16 low, Uint16 high) {
    Self(u)->rumbles.push_back({low, high});
    return 0;
  };
  desc.SetLED = [](void* u, Uint8 r, Uint8 g, Uint8 b) {
    Self(u)->leds.push_back({r, g, b});
    return 0;
  };
  desc.SendEffect = [](void* u, const void* data, int size) {
    auto* bytes = static_cast<const uint8_t*>(data);
    // Copied, so a test can read the effect after the call has returned.
    Self(u)->effects.emplace_back(bytes, bytes + size);
    return 0;
  };
  device_index = SDL_JoystickAttachVirtualEx(&desc);
  if (device_index < 0) return;
  instance = SDL_JoystickGetDeviceInstanceID(device_index);
  joystick = SDL_JoystickOpen(device_index);
}

VirtualController::~VirtualController() { Detach(); }

int VirtualController::index() const {
  // Device indices shift as other devices come and go, so the position is looked up by instance
  // id.
  for (int i = 0; i < SDL_NumJoysticks(); i++)
    if (SDL_JoystickGetDeviceInstanceID(i) == instance) return i;
  return -1;
}

void VirtualController::Detach() {
  // A second call does nothing, and neither does one made after the joystick subsystem has ended,
  // when the handle is no longer valid.
  if (device_index < 0 || !SDL_WasInit(SDL_INIT_JOYSTICK)) return;
  if (joystick) SDL_JoystickClose(joystick);
  joystick = nullptr;
  const int i = index();
  if (i >= 0) SDL_JoystickDetachVirtual(i);
  device_index = -1;
}

void VirtualController::SetButton(int button, bool down) {
  SDL_JoystickSetVirtualButton(joystick, button, down ? SDL_PRESSED : SDL_RELEASED);
}

void VirtualController::SetAxis(int axis, int16_t value) { SDL_JoystickSetVirtualAxis(joystick, axis, value); }

void VirtualController::SetHat(int hat, uint8_t value) { SDL_JoystickSetVirtualHat(joystick, hat, value); }

void VirtualController::PushTouchpad(uint32_t type, int touchpad, int finger, float x, float y) {
  SDL_Event event;
  SDL_zero(event);
  event.type = type;
  event.ctouchpad.which = instance;
  event.ctouchpad.touchpad = touchpad;
  event.ctouchpad.finger = finger;
  event.ctouchpad.x = x;
  event.ctouchpad.y = y;
  event.ctouchpad.pressure = 1.f;
  SDL_PushEvent(&event);
}

void VirtualController::PushSensor(SDL_SensorType sensor, float a, float b, float c) {
  SDL_Event event;
  SDL_zero(event);
  event.type = SDL_CONTROLLERSENSORUPDATE;
  event.csensor.which = instance;
  event.csensor.sensor = sensor;
  event.csensor.data[0] = a;
  event.csensor.data[1] = b;
  event.csensor.data[2] = c;
  SDL_PushEvent(&event);
}

}  // namespace sdl_test

#pragma once

// What the client tells the console about its controller: buttons, analog triggers and sticks, two touch points and
// motion. A plain value type, copied whole.

#include "rovend/common.h"

typedef enum RovendControllerButton : uint32_t {
  ROVEND_CONTROLLER_BUTTON_CROSS = 1u << 0,
  ROVEND_CONTROLLER_BUTTON_MOON = 1u << 1,
  ROVEND_CONTROLLER_BUTTON_BOX = 1u << 2,
  ROVEND_CONTROLLER_BUTTON_PYRAMID = 1u << 3,
  ROVEND_CONTROLLER_BUTTON_DPAD_LEFT = 1u << 4,
  ROVEND_CONTROLLER_BUTTON_DPAD_RIGHT = 1u << 5,
  ROVEND_CONTROLLER_BUTTON_DPAD_UP = 1u << 6,
  ROVEND_CONTROLLER_BUTTON_DPAD_DOWN = 1u << 7,
  ROVEND_CONTROLLER_BUTTON_L1 = 1u << 8,
  ROVEND_CONTROLLER_BUTTON_R1 = 1u << 9,
  ROVEND_CONTROLLER_BUTTON_L3 = 1u << 10,
  ROVEND_CONTROLLER_BUTTON_R3 = 1u << 11,
  ROVEND_CONTROLLER_BUTTON_OPTIONS = 1u << 12,
  ROVEND_CONTROLLER_BUTTON_SHARE = 1u << 13,
  ROVEND_CONTROLLER_BUTTON_TOUCHPAD = 1u << 14,
  ROVEND_CONTROLLER_BUTTON_PS = 1u << 15,
} RovendControllerButton;

#define ROVEND_CONTROLLER_BUTTONS_COUNT 16

// Names of the analog triggers in history events only; never set in buttons.
typedef enum RovendControllerAnalogButton : uint32_t {
  ROVEND_CONTROLLER_ANALOG_BUTTON_L2 = 1u << 16,
  ROVEND_CONTROLLER_ANALOG_BUTTON_R2 = 1u << 17,
} RovendControllerAnalogButton;

// The name the client shows for a button bit (bits 0-17); null for any other value.
const char *rovend_controller_button_name(uint32_t button);

typedef struct rovend_controller_touch_t {
  uint16_t x;
  uint16_t y;
  int8_t id;  // -1: slot free
} rovend_controller_touch_t;

#define ROVEND_CONTROLLER_TOUCHES_MAX 2

typedef struct rovend_controller_state_t {
  uint32_t buttons;
  uint8_t l2_state;
  uint8_t r2_state;
  int16_t left_x;
  int16_t left_y;
  int16_t right_x;
  int16_t right_y;
  uint8_t touch_id_next;
  rovend_controller_touch_t touches[ROVEND_CONTROLLER_TOUCHES_MAX];
  float gyro_x, gyro_y, gyro_z;
  float accel_x, accel_y, accel_z;
  float orient_x, orient_y, orient_z, orient_w;
} rovend_controller_state_t;

void rovend_controller_state_set_idle(rovend_controller_state_t *state);
// Takes the first free touch slot; its id, or -1 when both are taken.
int8_t rovend_controller_state_start_touch(rovend_controller_state_t *state, uint16_t x, uint16_t y);
void rovend_controller_state_stop_touch(rovend_controller_state_t *state, uint8_t id);
void rovend_controller_state_set_touch_pos(rovend_controller_state_t *state, uint8_t id, uint16_t x, uint16_t y);
bool rovend_controller_state_equals(const rovend_controller_state_t *a, const rovend_controller_state_t *b);
// Merges two controllers into one (out may be a or b).
void rovend_controller_state_or(rovend_controller_state_t *out, const rovend_controller_state_t *a,
                                const rovend_controller_state_t *b);

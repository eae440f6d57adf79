/*
 * Names controller buttons and resets, edits, compares and merges controller states. A touch slot
 * is free when its id is negative, and the touch functions rely on this, so a state has to go
 * through rovend_controller_state_set_idle before touches are started in it. Merging also depends
 * on the resting motion values written there to decide which input supplies the motion data.
 */
#include "rovend/controller.h"

#include <cmath>
#include <cstdlib>

// An unlisted value gives null and not a placeholder text as rovend_error_string does, so callers
// must test the result before printing it.
const char *rovend_controller_button_name(uint32_t button) {
  switch (button) {
    case ROVEND_CONTROLLER_BUTTON_CROSS: return "Cross";
    case ROVEND_CONTROLLER_BUTTON_MOON: return "Moon";
    case ROVEND_CONTROLLER_BUTTON_BOX: return "Box";
    case ROVEND_CONTROLLER_BUTTON_PYRAMID: return "Pyramid";
    case ROVEND_CONTROLLER_BUTTON_DPAD_LEFT: return "D-Pad Left";
    case ROVEND_CONTROLLER_BUTTON_DPAD_RIGHT: return "D-Pad Right";
    case ROVEND_CONTROLLER_BUTTON_DPAD_UP: return "D-Pad Up";
    case ROVEND_CONTROLLER_BUTTON_DPAD_DOWN: return "D-Pad Down";
    case ROVEND_CONTROLLER_BUTTON_L1: return "L1";
    case ROVEND_CONTROLLER_BUTTON_R1: return "R1";
    case ROVEND_CONTROLLER_BUTTON_L3: return "L3";
    case ROVEND_CONTROLLER_BUTTON_R3: return "R3";
    case ROVEND_CONTROLLER_BUTTON_OPTIONS: return "Options";
    case ROVEND_CONTROLLER_BUTTON_SHARE: return "Share";
    case ROVEND_CONTROLLER_BUTTON_TOUCHPAD: return "Touchpad";
    case ROVEND_CONTROLLER_BUTTON_PS: return "PS";
    case ROVEND_CONTROLLER_ANALOG_BUTTON_L2: return "L2";
    case ROVEND_CONTROLLER_ANALOG_BUTTON_R2: return "R2";
    default: return nullptr;
  }
}

void rovend_controller_state_set_idle(rovend_controller_state_t *state) {
  state->buttons = 0;
  state->l2_state = 0;
  state->r2_state = 0;
  state->left_x = 0;
  state->left_y = 0;
  state->right_x = 0;
  state->right_y = 0;
  state->touch_id_next = 0;
  for (auto &touch : state->touches) {
    touch.x = 0;
    touch.y = 0;
    // Zero is a valid touch id, so a free slot needs a negative one.
    touch.id = -1;
  }
  state->gyro_x = state->gyro_y = state->gyro_z = 0.0f;
  state->accel_x = 0.0f;
  // motion_idle compares against this same resting value of 1 on the y axis; the two have to
  // change together.
  state->accel_y = 1.0f;
  state->accel_z = 0.0f;
  state->orient_x = state->orient_y = state->orient_z = 0.0f;
  // With x, y and z at 0, a w of 1 makes the identity quaternion, which means no rotation.
  state->orient_w = 1.0f;
}

// Takes the first free slot and returns the new id, which the caller keeps to move or end the
// touch. When every slot is in use it returns -1 and leaves the state and its id counter
// unchanged.
int8_t rovend_controller_state_start_touch(rovend_controller_state_t *state, uint16_t x, uint16_t y) {
  for (auto &touch : state->touches) {
    if (touch.id >= 0) continue;
    // Seven bits keep the id within 0 to 127, so it never turns negative as int8_t and looks like
    // a free slot. After 127 the counter goes back to 0.
    touch.id = static_cast<int8_t>(state->touch_id_next & 0x7f);
    touch.x = x;
    touch.y = y;
    state->touch_id_next = static_cast<uint8_t>((state->touch_id_next + 1) & 0x7f);
    return touch.id;
  }
  return -1;
}

void rovend_controller_state_stop_touch(rovend_controller_state_t *state, uint8_t id) {
  for (auto &touch : state->touches) {
    // An id of 255 casts to -1, which would equal the mark of a free slot; the test for a held
    // slot comes first to exclude that.
    if (touch.id >= 0 && touch.id == static_cast<int8_t>(id)) {
      touch.id = -1;
      return;
    }
  }
}

void rovend_controller_state_set_touch_pos(rovend_controller_state_t *state, uint8_t id, uint16_t x, uint16_t y) {
  // Clearing the top bit keeps the cast below from going negative: 255 becomes 127 and cannot
  // match a free slot. An id that is not held changes nothing.
  id &= 0x7f;
  for (auto &touch : state->touches) {
    if (touch.id == static_cast<int8_t>(id)) {
      touch.x = x;
      touch.y = y;
      return;
    }
  }
}

// The tolerance is absolute. NaN compares as not close even to itself, so a state holding one
// never equals its own copy.
static bool float_close(float a, float b) { return std::fabs(a - b) < 1e-7f; }

// Touches are compared slot by slot, so the same touches in a different order count as a
// difference. touch_id_next is left out, as it only numbers future touches.
bool rovend_controller_state_equals(const rovend_controller_state_t *a, const rovend_controller_state_t *b) {
  if (a->buttons != b->buttons || a->l2_state != b->l2_state || a->r2_state != b->r2_state ||
      a->left_x != b->left_x || a->left_y != b->left_y || a->right_x != b->right_x || a->right_y != b->right_y)
    return false;
  for (size_t i = 0; i < ROVEND_CONTROLLER_TOUCHES_MAX; i++) {
    if (a->touches[i].id != b->touches[i].id) return false;
    // Stopping a touch leaves its old coordinates behind, so positions count only for held slots.
    if (a->touches[i].id >= 0 && (a->touches[i].x != b->touches[i].x || a->touches[i].y != b->touches[i].y))
      return false;
  }
  return float_close(a->gyro_x, b->gyro_x) && float_close(a->gyro_y, b->gyro_y) &&
         float_close(a->gyro_z, b->gyro_z) && float_close(a->accel_x, b->accel_x) &&
         float_close(a->accel_y, b->accel_y) && float_close(a->accel_z, b->accel_z) &&
         float_close(a->orient_x, b->orient_x) && float_close(a->orient_y, b->orient_y) &&
         float_close(a->orient_z, b->orient_z) && float_close(a->orient_w, b->orient_w);
}

// Widening to int gives -32768 a magnitude of 32768, which int16_t cannot hold. On a tie b wins:
// 100 and -100 give -100.
static int16_t larger_magnitude(int16_t a, int16_t b) { return std::abs(static_cast<int>(a)) > std::abs(static_cast<int>(b)) ? a : b; }

// Orientation is not looked at, so a controller that lies still in a turned position is idle here
// too.
static bool motion_idle(const rovend_controller_state_t *s) {
  return float_close(s->gyro_x, 0.0f) && float_close(s->gyro_y, 0.0f) && float_close(s->gyro_z, 0.0f) &&
         float_close(s->accel_x, 0.0f) && float_close(s->accel_y, 1.0f) && float_close(s->accel_z, 0.0f);
}

// The result is built in a local value, so out may be the same object as a or b. Buttons are
// united, while triggers and sticks take the stronger input.
void rovend_controller_state_or(rovend_controller_state_t *out, const rovend_controller_state_t *a,
                                const rovend_controller_state_t *b) {
  rovend_controller_state_t r;
  r.buttons = a->buttons | b->buttons;
  r.l2_state = a->l2_state > b->l2_state ? a->l2_state : b->l2_state;
  r.r2_state = a->r2_state > b->r2_state ? a->r2_state : b->r2_state;
  r.left_x = larger_magnitude(a->left_x, b->left_x);
  r.left_y = larger_magnitude(a->left_y, b->left_y);
  r.right_x = larger_magnitude(a->right_x, b->right_x);
  r.right_y = larger_magnitude(a->right_y, b->right_y);
  r.touch_id_next = 0;
  // Slots are merged by index and a has priority: if both hold a touch in slot 0, that of b is
  // dropped even when another slot is free.
  for (size_t i = 0; i < ROVEND_CONTROLLER_TOUCHES_MAX; i++) {
    if (a->touches[i].id >= 0)
      r.touches[i] = a->touches[i];
    else if (b->touches[i].id >= 0)
      r.touches[i] = b->touches[i];
    else
      r.touches[i] = {0, 0, -1};
  }
  // Motion comes whole from one state, since mixing axes of two controllers would describe
  // neither. When both are idle, b supplies it, including its orientation.
  const rovend_controller_state_t *motion = motion_idle(a) ? b : a;
  r.gyro_x = motion->gyro_x;
  r.gyro_y = motion->gyro_y;
  r.gyro_z = motion->gyro_z;
  r.accel_x = motion->accel_x;
  r.accel_y = motion->accel_y;
  r.accel_z = motion->accel_z;
  r.orient_x = motion->orient_x;
  r.orient_y = motion->orient_y;
  r.orient_z = motion->orient_z;
  r.orient_w = motion->orient_w;
  *out = r;
}

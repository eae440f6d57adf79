#pragma once

// The two wire forms in which the console learns the controller: the feedback state (sticks and motion, repeated)
// and feedback history events (buttons, triggers, touches) kept in a ring.

#include "rovend/controller.h"
#include "rovend/log.h"

typedef struct rovend_feedback_state_t {
  float gyro_x, gyro_y, gyro_z;
  float accel_x, accel_y, accel_z;
  float orient_x, orient_y, orient_z, orient_w;
  int16_t left_x, left_y, right_x, right_y;
} rovend_feedback_state_t;

#define ROVEND_FEEDBACK_STATE_V9_SIZE 0x19
#define ROVEND_FEEDBACK_STATE_V12_SIZE 0x1c

void rovend_feedback_state_from_controller(rovend_feedback_state_t *state, const rovend_controller_state_t *controller);
// Takion versions 9 and below.
void rovend_feedback_state_format_v9(uint8_t *buf, const rovend_feedback_state_t *state);
// Takion versions above 9: the version 9 bytes, then 00 00 01.
void rovend_feedback_state_format_v12(uint8_t *buf, const rovend_feedback_state_t *state);
// The quaternion with its largest component left out (sign and index in bits 0-2) and the other three in 9 bits each.
uint32_t rovend_feedback_compress_orientation(float x, float y, float z, float w);

#define ROVEND_FEEDBACK_HISTORY_EVENT_SIZE_MAX 5

typedef struct rovend_feedback_history_event_t {
  uint8_t buf[ROVEND_FEEDBACK_HISTORY_EVENT_SIZE_MAX];
  size_t len;
} rovend_feedback_history_event_t;

// button: one bit of RovendControllerButton or RovendControllerAnalogButton. Buttons with a value carry it
// (0xff pressed, 0 released, or the trigger's analog value); the others carry a press or release code chosen by
// whether value is non-zero. ROVEND_ERR_INVALID_DATA for any other button value.
RovendErrorCode rovend_feedback_history_event_set_button(rovend_feedback_history_event_t *event, uint32_t button,
                                                         uint8_t value);
void rovend_feedback_history_event_set_touchpad(rovend_feedback_history_event_t *event, bool down, uint8_t id,
                                                uint16_t x, uint16_t y);

typedef struct rovend_feedback_history_buffer_t {
  rovend_feedback_history_event_t *events;
  size_t size;
  size_t begin;  // index of the newest event
  size_t len;  // events held
} rovend_feedback_history_buffer_t;

RovendErrorCode rovend_feedback_history_buffer_init(rovend_feedback_history_buffer_t *buffer, size_t size);
void rovend_feedback_history_buffer_fini(rovend_feedback_history_buffer_t *buffer);
void rovend_feedback_history_buffer_push(rovend_feedback_history_buffer_t *buffer,
                                         const rovend_feedback_history_event_t *event);
// Writes the held events newest first; *buf_size: capacity in, length out.
RovendErrorCode rovend_feedback_history_buffer_format(rovend_feedback_history_buffer_t *buffer, uint8_t *buf,
                                                      size_t *buf_size);

typedef void (*rovend_feedback_history_event_cb)(void *user, const rovend_feedback_history_event_t *event);

// Pushes the events of the change from prev to now (releases, touches, presses, then L2 and R2), calling cb after
// each push; true when any was recorded.
bool rovend_feedback_history_buffer_record_state(rovend_feedback_history_buffer_t *buffer, rovend_log_t *log,
                                                 const rovend_controller_state_t *prev,
                                                 const rovend_controller_state_t *now,
                                                 rovend_feedback_history_event_cb cb, void *user);

#pragma once

// Orientation from raw gyroscope and accelerometer samples: Madgwick's gradient-descent filter in its IMU form
// (no magnetometer), with a fast-converging start, a small smoothing dead band and an accelerometer zero point.

#include "rovend/controller.h"

typedef struct rovend_orientation_t {
  float x, y, z, w;
} rovend_orientation_t;

// (sqrt(1/2), 0, 0, sqrt(1/2)): the controller lying flat.
void rovend_orientation_init(rovend_orientation_t *orient);
// One filter step; true when the accelerometer took part (it is ignored when all zero).
bool rovend_orientation_update(rovend_orientation_t *orient, float gx, float gy, float gz, float ax, float ay, float az,
                               float beta, float time_step_sec);

// The accelerometer reading subtracted from every sample.
typedef struct rovend_accel_new_zero_t {
  float accel_x, accel_y, accel_z;
} rovend_accel_new_zero_t;

void rovend_accel_new_zero_set_active(rovend_accel_new_zero_t *zero, float accel_x, float accel_y, float accel_z,
                                      bool keep_y);
void rovend_accel_new_zero_set_inactive(rovend_accel_new_zero_t *zero, bool y_one);

typedef struct rovend_orientation_tracker_t {
  float gyro_x, gyro_y, gyro_z;
  float accel_x, accel_y, accel_z;  // after the zero correction
  rovend_orientation_t orient;
  uint32_t timestamp;  // us, wrapping
  uint64_t sample_index;
} rovend_orientation_tracker_t;

void rovend_orientation_tracker_init(rovend_orientation_tracker_t *tracker);
bool rovend_orientation_tracker_update(rovend_orientation_tracker_t *tracker, float gyro_x, float gyro_y, float gyro_z,
                                       float accel_x, float accel_y, float accel_z,
                                       const rovend_accel_new_zero_t *accel_zero, bool skip_zero, uint32_t timestamp_us);
void rovend_orientation_tracker_apply_to_controller_state(const rovend_orientation_tracker_t *tracker,
                                                          rovend_controller_state_t *state);

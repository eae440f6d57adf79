/*
 * Estimates the controller's orientation as a unit quaternion from gyroscope and accelerometer
 * samples. The tracker takes each raw sample, subtracts an optional accelerometer zero point,
 * works out the time step and runs one filter update: the gyroscope is integrated, and measured
 * gravity pulls the result back from drift. The tracker must be initialised first, and its first
 * sample only sets the time base. The last function copies the motion values and the orientation
 * into a controller state.
 */
#include "rovend/orientation.h"

#include <cmath>

#define SQRT_HALF 0.70710678118654752440

// This is a turn of 90 degrees about x. In this pose the update below predicts gravity as (0, 1,
// 0), which matches the acceleration the tracker starts with.
void rovend_orientation_init(rovend_orientation_t *orient) {
  orient->x = static_cast<float>(SQRT_HALF);
  orient->y = 0.0f;
  orient->z = 0.0f;
  orient->w = static_cast<float>(SQRT_HALF);
}

// Keeps small changes out of the output: below 0.00035 the old value stays, up to 0.0014 the two are blended.
static float smooth(float prev, float next) {
  const float change = std::fabs(next - prev);
  if (change < 0.00035f) return prev;
  // For example, 0.5 to 0.501 is a change of 0.001, so the next line gives 0.6 * 0.5 + 0.4 * 0.501
  // = 0.5004.
  if (change < 0.0007f) return 0.75f * prev + 0.25f * next;
  if (change < 0.0014f) return 0.6f * prev + 0.39999998f * next;
  return next;
}

bool rovend_orientation_update(rovend_orientation_t *orient, float gx, float gy, float gz, float ax, float ay, float az,
                               float beta, float time_step_sec) {
  float q0 = orient->w, q1 = orient->x, q2 = orient->y, q3 = orient->z;

  // rate of change of the quaternion from the gyroscope: 1/2 q * (0, g)
  float qdot0 = 0.5f * (-q1 * gx - q2 * gy - q3 * gz);
  float qdot1 = 0.5f * (q0 * gx + q2 * gz - q3 * gy);
  float qdot2 = 0.5f * (q0 * gy - q1 * gz + q3 * gx);
  float qdot3 = 0.5f * (q0 * gz + q1 * gy - q2 * gx);

  bool accel_used = false;
  // A reading of all zeros has no direction and would divide by zero below, so such a sample uses
  // the gyroscope alone.
  if (!(ax == 0.0f && ay == 0.0f && az == 0.0f)) {
    accel_used = true;
    const float norm = std::sqrt(ax * ax + ay * ay + az * az);
    ax /= norm;
    ay /= norm;
    az /= norm;

    // gradient of the error between the measured gravity and the gravity the orientation predicts
    const float f0 = 2.0f * (q1 * q3 - q0 * q2) - ax;
    const float f1 = 2.0f * (q0 * q1 + q2 * q3) - ay;
    const float f2 = 2.0f * (0.5f - q1 * q1 - q2 * q2) - az;
    float s0 = -2.0f * q2 * f0 + 2.0f * q1 * f1;
    float s1 = 2.0f * q3 * f0 + 2.0f * q0 * f1 - 4.0f * q1 * f2;
    float s2 = -2.0f * q0 * f0 + 2.0f * q3 * f1 - 4.0f * q2 * f2;
    float s3 = 2.0f * q1 * f0 + 2.0f * q2 * f1;
    const float s_norm_sq = s0 * s0 + s1 * s1 + s2 * s2 + s3 * s3;
    // Near agreement the gradient is almost zero and has no usable direction; dividing by its
    // length would only blow up noise.
    if (s_norm_sq > 1e-6f) {
      const float s_norm = std::sqrt(s_norm_sq);
      s0 /= s_norm;
      s1 /= s_norm;
      s2 /= s_norm;
      s3 /= s_norm;
      // The gradient has length one here, so beta alone sets how strongly gravity corrects the
      // gyroscope.
      qdot0 -= beta * s0;
      qdot1 -= beta * s1;
      qdot2 -= beta * s2;
      qdot3 -= beta * s3;
    }
  }

  // One Euler step. It changes the quaternion's length, hence the division by the norm afterwards.
  q0 += qdot0 * time_step_sec;
  q1 += qdot1 * time_step_sec;
  q2 += qdot2 * time_step_sec;
  q3 += qdot3 * time_step_sec;
  const float q_norm = std::sqrt(q0 * q0 + q1 * q1 + q2 * q2 + q3 * q3);
  if (q_norm > 0.0f) {
    q0 /= q_norm;
    q1 /= q_norm;
    q2 /= q_norm;
    q3 /= q_norm;
  }

  // The smoothed values are also the starting point of the next update.
  orient->w = smooth(orient->w, q0);
  orient->x = smooth(orient->x, q1);
  orient->y = smooth(orient->y, q2);
  orient->z = smooth(orient->z, q3);
  return accel_used;
}

void rovend_accel_new_zero_set_active(rovend_accel_new_zero_t *zero, float accel_x, float accel_y, float accel_z,
                                      bool keep_y) {
  zero->accel_x = accel_x;
  // Unless keep_y is set, 1 is taken off y, so a resting reading of (0, 1, 0) stores a zero point
  // of (0, 0, 0) and gravity survives the later subtraction.
  zero->accel_y = keep_y ? accel_y : accel_y - 1.0f;
  zero->accel_z = accel_z;
}

void rovend_accel_new_zero_set_inactive(rovend_accel_new_zero_t *zero, bool y_one) {
  zero->accel_x = 0.0f;
  zero->accel_y = y_one ? 1.0f : 0.0f;
  zero->accel_z = 0.0f;
}

void rovend_orientation_tracker_init(rovend_orientation_tracker_t *tracker) {
  tracker->gyro_x = tracker->gyro_y = tracker->gyro_z = 0.0f;
  tracker->accel_x = 0.0f;
  tracker->accel_y = 1.0f;
  tracker->accel_z = 0.0f;
  rovend_orientation_init(&tracker->orient);
  tracker->timestamp = 0;
  tracker->sample_index = 0;
}

bool rovend_orientation_tracker_update(rovend_orientation_tracker_t *tracker, float gyro_x, float gyro_y, float gyro_z,
                                       float accel_x, float accel_y, float accel_z,
                                       const rovend_accel_new_zero_t *accel_zero, bool skip_zero, uint32_t timestamp_us) {
  tracker->gyro_x = gyro_x;
  tracker->gyro_y = gyro_y;
  tracker->gyro_z = gyro_z;
  if (skip_zero || !accel_zero) {
    tracker->accel_x = accel_x;
    tracker->accel_y = accel_y;
    tracker->accel_z = accel_z;
  } else {
    tracker->accel_x = accel_x - accel_zero->accel_x;
    tracker->accel_y = accel_y - accel_zero->accel_y;
    tracker->accel_z = accel_z - accel_zero->accel_z;
  }
  tracker->sample_index++;
  // The first sample has no predecessor to measure a time step from, so it stores its time and
  // leaves the orientation alone.
  if (tracker->sample_index <= 1) {
    tracker->timestamp = timestamp_us;
    return false;
  }
  // unsigned subtraction lets the 32-bit microsecond counter wrap once
  const uint32_t delta_us = timestamp_us - tracker->timestamp;
  tracker->timestamp = timestamp_us;
  const float time_step_sec = static_cast<float>(delta_us) / 1000000.0f;
  // Samples 2 to 29 use a strong pull so that the estimate settles quickly on gravity; from sample
  // 30 on the gyroscope dominates and gravity corrects slowly.
  const float beta = tracker->sample_index < 30 ? 20.0f : 0.05f;
  return rovend_orientation_update(&tracker->orient, tracker->gyro_x, tracker->gyro_y, tracker->gyro_z,
                                   tracker->accel_x, tracker->accel_y, tracker->accel_z, beta, time_step_sec);
}

void rovend_orientation_tracker_apply_to_controller_state(const rovend_orientation_tracker_t *tracker,
                                                          rovend_controller_state_t *state) {
  state->gyro_x = tracker->gyro_x;
  state->gyro_y = tracker->gyro_y;
  state->gyro_z = tracker->gyro_z;
  state->accel_x = tracker->accel_x;
  state->accel_y = tracker->accel_y;
  state->accel_z = tracker->accel_z;
  // rotate back by the start orientation so that it comes out as the identity
  const double x = tracker->orient.x, y = tracker->orient.y, z = tracker->orient.z, w = tracker->orient.w;
  // With the start value x = w = 0.7071 and y = z = 0, this gives x = 0 and w = 0.7071 * 1.4142 =
  // 1.
  state->orient_x = static_cast<float>(SQRT_HALF * (x - w));
  state->orient_y = static_cast<float>(SQRT_HALF * (y + z));
  state->orient_z = static_cast<float>(SQRT_HALF * (z - y));
  state->orient_w = static_cast<float>(SQRT_HALF * (x + w));
}

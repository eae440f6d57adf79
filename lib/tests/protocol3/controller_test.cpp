// Controller state (touches, equality, merging) and the orientation tracker.
#include "rovend/controller.h"
#include "rovend/orientation.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

rovend_controller_state_t idle() {
  rovend_controller_state_t s;
  rovend_controller_state_set_idle(&s);
  return s;
}

TEST(ControllerState, IdleValuesAndSize) {
  EXPECT_EQ(sizeof(rovend_controller_state_t), 68u);
  rovend_controller_state_t s = idle();
  EXPECT_EQ(s.buttons, 0u);
  EXPECT_EQ(s.touches[0].id, -1);
  EXPECT_EQ(s.touches[1].id, -1);
  EXPECT_EQ(s.accel_y, 1.0f);
  EXPECT_EQ(s.orient_w, 1.0f);
  EXPECT_EQ(s.orient_x, 0.0f);
}

TEST(ControllerState, TouchSlotsAndIds) {
  rovend_controller_state_t s = idle();
  EXPECT_EQ(rovend_controller_state_start_touch(&s, 10, 20), 0);
  EXPECT_EQ(rovend_controller_state_start_touch(&s, 30, 40), 1);
  EXPECT_EQ(rovend_controller_state_start_touch(&s, 50, 60), -1);
  rovend_controller_state_stop_touch(&s, 0);
  EXPECT_EQ(s.touches[0].id, -1);
  EXPECT_EQ(rovend_controller_state_start_touch(&s, 70, 80), 2);  // slot 0 again, next id
  EXPECT_EQ(s.touches[0].id, 2);
  EXPECT_EQ(s.touches[0].x, 70);
  rovend_controller_state_stop_touch(&s, 99);  // unknown: nothing happens
  EXPECT_EQ(s.touches[1].id, 1);

  // the position setter matches on the low 7 bits of the id
  rovend_controller_state_set_touch_pos(&s, 0x80 | 1, 5, 6);
  EXPECT_EQ(s.touches[1].x, 5);
  EXPECT_EQ(s.touches[1].y, 6);

  // the next id wraps from 127 to 0
  rovend_controller_state_t w = idle();
  w.touch_id_next = 127;
  EXPECT_EQ(rovend_controller_state_start_touch(&w, 1, 1), 127);
  EXPECT_EQ(rovend_controller_state_start_touch(&w, 1, 1), 0);
  EXPECT_EQ(w.touch_id_next, 1);
}

TEST(ControllerState, EqualityTolerances) {
  rovend_controller_state_t a = idle(), b = idle();
  b.gyro_x = 5e-8f;
  EXPECT_TRUE(rovend_controller_state_equals(&a, &b));
  b.gyro_x = 2e-7f;
  EXPECT_FALSE(rovend_controller_state_equals(&a, &b));
  b = idle();
  b.left_y = 1;
  EXPECT_FALSE(rovend_controller_state_equals(&a, &b));
  // a free touch slot's position does not count, a used one's does
  b = idle();
  b.touches[1].x = 500;
  EXPECT_TRUE(rovend_controller_state_equals(&a, &b));
  a.touches[1].id = b.touches[1].id = 4;
  EXPECT_FALSE(rovend_controller_state_equals(&a, &b));
}

TEST(ControllerState, OrMergesTwoControllers) {
  rovend_controller_state_t a = idle(), b = idle(), out;
  a.buttons = ROVEND_CONTROLLER_BUTTON_CROSS;
  b.buttons = ROVEND_CONTROLLER_BUTTON_MOON;
  a.l2_state = 10;
  b.l2_state = 200;
  a.left_x = -300;
  b.left_x = 200;
  a.right_y = 300;
  b.right_y = -300;  // a tie: b's value
  b.gyro_x = 1.5f;
  b.accel_y = 0.5f;
  b.orient_z = 0.25f;
  a.touch_id_next = 9;
  b.touches[1] = {7, 8, 3};
  rovend_controller_state_or(&out, &a, &b);
  EXPECT_EQ(out.buttons, ROVEND_CONTROLLER_BUTTON_CROSS | ROVEND_CONTROLLER_BUTTON_MOON);
  EXPECT_EQ(out.l2_state, 200);
  EXPECT_EQ(out.left_x, -300);
  EXPECT_EQ(out.right_y, -300);
  EXPECT_EQ(out.touch_id_next, 0);
  EXPECT_EQ(out.touches[0].id, -1);
  EXPECT_EQ(out.touches[1].id, 3);
  // a's motion is idle: b's whole motion block
  EXPECT_EQ(out.gyro_x, 1.5f);
  EXPECT_EQ(out.accel_y, 0.5f);
  EXPECT_EQ(out.orient_z, 0.25f);
  // a moving: a's motion, whatever its orientation
  a.accel_z = 0.3f;
  rovend_controller_state_or(&out, &a, &b);
  EXPECT_EQ(out.gyro_x, 0.0f);
  EXPECT_EQ(out.accel_z, 0.3f);
  EXPECT_EQ(out.orient_z, 0.0f);
}

TEST(Orientation, TrackerAtRestKeepsItsOrientation) {
  rovend_orientation_tracker_t t;
  rovend_orientation_tracker_init(&t);
  rovend_accel_new_zero_t zero;
  rovend_accel_new_zero_set_inactive(&zero, false);
  // the first sample only stamps the time
  EXPECT_FALSE(rovend_orientation_tracker_update(&t, 3.0f, 0, 0, 0, 1, 0, &zero, false, 1000));
  EXPECT_FLOAT_EQ(t.orient.x, 0.70710677f);
  EXPECT_FLOAT_EQ(t.orient.w, 0.70710677f);
  for (uint32_t i = 1; i < 60; i++)
    EXPECT_TRUE(rovend_orientation_tracker_update(&t, 0, 0, 0, 0, 1, 0, &zero, false, 1000 + i * 10000));
  EXPECT_FLOAT_EQ(t.orient.x, 0.70710677f);
  EXPECT_FLOAT_EQ(t.orient.w, 0.70710677f);
  rovend_controller_state_t s;
  rovend_controller_state_set_idle(&s);
  s.orient_w = 0.0f;
  rovend_orientation_tracker_apply_to_controller_state(&t, &s);
  EXPECT_NEAR(s.orient_x, 0.0f, 1e-6);
  EXPECT_NEAR(s.orient_y, 0.0f, 1e-6);
  EXPECT_NEAR(s.orient_z, 0.0f, 1e-6);
  EXPECT_NEAR(s.orient_w, 1.0f, 1e-6);
  EXPECT_EQ(s.accel_y, 1.0f);
}

TEST(Orientation, GyroOnlyStepWithoutAccelerometer) {
  rovend_orientation_t o = {0, 0, 0, 1};
  // 1 rad/s about z for 0.1 s: q = (cos 0.05, 0, 0, sin 0.05) to first order
  EXPECT_FALSE(rovend_orientation_update(&o, 0, 0, 1.0f, 0, 0, 0, 20.0f, 0.1f));
  EXPECT_NEAR(o.z, std::sin(0.05), 2e-3);
  EXPECT_NEAR(o.w, std::cos(0.05), 2e-3);
  EXPECT_EQ(o.x, 0.0f);
  // a change below the dead band keeps the old value
  rovend_orientation_t before = o;
  rovend_orientation_update(&o, 0, 0, 0.001f, 0, 0, 0, 20.0f, 0.1f);
  EXPECT_EQ(o.z, before.z);
}

TEST(Orientation, AccelerometerPullsTowardsGravity) {
  rovend_orientation_tracker_t t;
  rovend_orientation_tracker_init(&t);
  // the controller stood on its end: gravity along z; the fast start (2 ms samples) turns it most of the way
  for (uint32_t i = 0; i < 40; i++) rovend_orientation_tracker_update(&t, 0, 0, 0, 0, 0, 1, nullptr, true, i * 2000);
  EXPECT_GT(std::fabs(t.orient.w), 0.99f);
  EXPECT_LT(std::fabs(t.orient.x), 0.1f);
}

TEST(Orientation, TimestampWrapsOnce) {
  rovend_orientation_tracker_t t;
  rovend_orientation_tracker_init(&t);
  rovend_orientation_tracker_update(&t, 0, 0, 0, 0, 1, 0, nullptr, true, 4294967000u);
  // 796 us (across the wrap) at 10 rad/s about z: a step larger than the smoothing band
  rovend_orientation_tracker_update(&t, 0, 0, 10.0f, 0, 0, 0, nullptr, true, 500u);
  const double expected_half_angle = 10.0 * 796e-6 / 2;
  // rotation about z applied to (x = w = sqrt 1/2): z and y pick up about half-angle * sqrt 1/2
  EXPECT_NEAR(t.orient.z, expected_half_angle * 0.70710678, 1e-4);
  EXPECT_EQ(t.timestamp, 500u);
}

TEST(Orientation, AccelZero) {
  rovend_accel_new_zero_t z;
  rovend_accel_new_zero_set_active(&z, 0.1f, 1.2f, -0.3f, false);
  EXPECT_FLOAT_EQ(z.accel_y, 0.2f);
  rovend_accel_new_zero_set_active(&z, 0.1f, 1.2f, -0.3f, true);
  EXPECT_FLOAT_EQ(z.accel_y, 1.2f);
  rovend_accel_new_zero_set_inactive(&z, true);
  EXPECT_EQ(z.accel_y, 1.0f);
  rovend_orientation_tracker_t t;
  rovend_orientation_tracker_init(&t);
  rovend_accel_new_zero_set_active(&z, 0.5f, 1.0f, 0.0f, false);
  rovend_orientation_tracker_update(&t, 0, 0, 0, 0.5f, 1.0f, 0.25f, &z, false, 0);
  EXPECT_FLOAT_EQ(t.accel_x, 0.0f);
  EXPECT_FLOAT_EQ(t.accel_y, 1.0f);
  EXPECT_FLOAT_EQ(t.accel_z, 0.25f);
  rovend_orientation_tracker_update(&t, 0, 0, 0, 0.5f, 1.0f, 0.25f, &z, true, 10);
  EXPECT_FLOAT_EQ(t.accel_x, 0.5f);  // the zero is skipped
}

}  // namespace

/*
 * Drives the decision when a phone picture is due to be read, with made-up brightness-like
 * profiles and hand-picked instants instead of a real clock. A PhoneWatch carries the state from
 * one reading_due call to the next, so the calls in a test must run in time order, save where a
 * backward clock is the point. The tests play the caller's part too: after a reading they set
 * last_read, clear moved where needed and let doubled_wait adjust the pause.
 */
#include "phone_read/watch.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "env_var.h"

namespace {

using namespace std::chrono_literals;
using phone_read::PhoneWatch;
using phone_read::WatchInstant;

// Starting 1000 s after the clock's epoch keeps t0 - 10s, used below, after the epoch as well.
const WatchInstant t0 = WatchInstant{} + 1000s;

// All 96 samples are equal, so shifting a profile changes nothing and the distance between two of
// them is just the difference of their fills.
std::vector<std::uint8_t> profile(std::uint8_t fill) { return std::vector<std::uint8_t>(96, fill); }

TEST(PhoneWatch, SettlesBeforeTheFirstReading) {
  qv_test::EnvVar env("QUORVEL_PHONE_MOVED", nullptr);
  PhoneWatch w;
  EXPECT_FALSE(phone_read::reading_due(w, profile(10), t0));
  ASSERT_TRUE(w.moved_at);
  EXPECT_EQ(*w.moved_at, t0);
  EXPECT_FALSE(w.moved);
  EXPECT_EQ(w.profile, profile(10));
  EXPECT_FALSE(phone_read::reading_due(w, profile(10), t0 + 400ms));
  EXPECT_TRUE(phone_read::reading_due(w, profile(10), t0 + 500ms));
}

TEST(PhoneWatch, ProfilesTooCloseAreDropped) {
  qv_test::EnvVar env("QUORVEL_PHONE_MOVED", nullptr);
  PhoneWatch w;
  EXPECT_FALSE(phone_read::reading_due(w, profile(10), t0));
  // 100 ms later a very different profile is not compared nor stored
  EXPECT_FALSE(phone_read::reading_due(w, profile(200), t0 + 100ms));
  EXPECT_EQ(w.profile, profile(10));
  EXPECT_EQ(*w.last_compared, t0);
  EXPECT_FALSE(w.moved);
  // a dropped profile still answers from moved_at and last_read
  w.last_compared = t0 + 550ms;
  // Only 50 ms have passed since last_compared, so the profile of 200 is dropped, yet moved_at is
  // 600 ms old and the first reading is due.
  EXPECT_TRUE(phone_read::reading_due(w, profile(200), t0 + 600ms));
}

TEST(PhoneWatch, BackOffTimeline) {
  qv_test::EnvVar env("QUORVEL_PHONE_MOVED", nullptr);
  PhoneWatch w;
  phone_read::reading_due(w, profile(10), t0);
  ASSERT_TRUE(phone_read::reading_due(w, profile(10), t0 + 500ms));
  // reading_due does not record that a reading took place, so the test does it here; the wait of
  // 2.5 s counts from this instant and ends at t0 + 3000ms.
  w.last_read = t0 + 500ms;
  w.moved = false;
  // still picture: nothing until the wait of 2.5 s has passed
  EXPECT_FALSE(phone_read::reading_due(w, profile(10), t0 + 1500ms));
  EXPECT_FALSE(phone_read::reading_due(w, profile(10), t0 + 2900ms));
  EXPECT_TRUE(phone_read::reading_due(w, profile(10), t0 + 3000ms));
  // a repeated reading doubles the wait
  w.last_read = t0 + 3000ms;
  // The wait grows from 2.5 s to 5 s, so with the last reading at 3000 ms the next is due at 8000
  // ms.
  phone_read::doubled_wait(w, true);
  EXPECT_FALSE(phone_read::reading_due(w, profile(10), t0 + 7900ms));
  EXPECT_TRUE(phone_read::reading_due(w, profile(10), t0 + 8000ms));
  // a change restarts the settling; after it one second since the last reading is enough
  w.last_read = t0 + 8000ms;
  EXPECT_FALSE(phone_read::reading_due(w, profile(100), t0 + 8200ms));
  EXPECT_TRUE(w.moved);
  EXPECT_EQ(*w.moved_at, t0 + 8200ms);
  EXPECT_FALSE(phone_read::reading_due(w, profile(100), t0 + 8600ms));
  EXPECT_FALSE(phone_read::reading_due(w, profile(100), t0 + 8900ms));  // settled, but under 1 s since the reading
  EXPECT_TRUE(phone_read::reading_due(w, profile(100), t0 + 9000ms));
}

TEST(PhoneWatch, ClockGoingBackwardsCountsAsNoTime) {
  PhoneWatch w;
  phone_read::reading_due(w, profile(10), t0);
  // The profile is unchanged and the instant lies before moved_at, so the elapsed time must not
  // turn into a huge or negative span that makes a reading due.
  EXPECT_FALSE(phone_read::reading_due(w, profile(10), t0 - 10s));
  EXPECT_EQ(*w.moved_at, t0);
}

TEST(PhoneWatch, Distance) {
  std::vector<std::uint8_t> a(96), shifted(96);
  // A ramp in steps of 2 differs from its shifted copy by 2 at nearly every index, so the zeros
  // below come only from comparing at an offset of one sample, in either direction.
  for (int i = 0; i < 96; ++i) a[i] = static_cast<std::uint8_t>(i * 2);
  for (int i = 1; i < 96; ++i) shifted[i] = a[i - 1];
  EXPECT_EQ(phone_read::profile_distance(a, a), 0.0);
  EXPECT_EQ(phone_read::profile_distance(shifted, a), 0.0);
  EXPECT_EQ(phone_read::profile_distance(a, shifted), 0.0);
  EXPECT_DOUBLE_EQ(phone_read::profile_distance(profile(10), profile(30)), 20.0);
  const double largest = std::numeric_limits<double>::max();
  EXPECT_EQ(phone_read::profile_distance(profile(10), std::vector<std::uint8_t>(95, 10)), largest);
  EXPECT_EQ(phone_read::profile_distance({}, {}), largest);
  EXPECT_EQ(phone_read::profile_distance({7}, {9}), 0.0);  // the shifted means have no pairs
}

TEST(PhoneWatch, ChangeThreshold) {
  // Text that is not wholly a number, such as "3x", falls back to 20, and so does "nan".
  const std::pair<const char*, double> table[] = {
      {nullptr, 20.0}, {"5.5", 5.5}, {"letters", 20.0}, {"", 20.0}, {"nan", 20.0}, {"3x", 20.0}};
  for (auto [value, threshold] : table) {
    qv_test::EnvVar env("QUORVEL_PHONE_MOVED", value);
    EXPECT_EQ(phone_read::moved_threshold(), threshold) << (value ? value : "unset");
  }
  // with 5.5 a mean difference of 6 counts as a change, with the default it does not
  for (auto [value, moved] : {std::pair<const char*, bool>{"5.5", true}, {nullptr, false}}) {
    qv_test::EnvVar env("QUORVEL_PHONE_MOVED", value);
    PhoneWatch w;
    phone_read::reading_due(w, profile(10), t0);
    // The 200 ms gap is long enough for the profile to be compared, unlike the 100 ms one above.
    phone_read::reading_due(w, profile(16), t0 + 200ms);
    EXPECT_EQ(w.moved, moved);
  }
}

TEST(PhoneWatch, DoubledWait) {
  PhoneWatch w;
  std::chrono::nanoseconds seen[4];
  for (auto& s : seen) {
    s = w.wait;
    phone_read::doubled_wait(w, true);
  }
  EXPECT_EQ(seen[0], 2500ms);
  EXPECT_EQ(seen[1], 5000ms);
  EXPECT_EQ(seen[2], 10000ms);
  EXPECT_EQ(seen[3], 10000ms);
  // A reading that brought something new puts the wait back to its start, even from the 10 s
  // ceiling.
  phone_read::doubled_wait(w, false);
  EXPECT_EQ(w.wait, 2500ms);
}

}  // namespace

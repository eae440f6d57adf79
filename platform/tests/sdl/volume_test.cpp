#include "sdl/volume.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

using platform::sdl::apply_gain;
using platform::sdl::scale_sample;
using platform::sdl::volume_gain;

TEST(SoundVolume, VolumeToSamples) {
  struct Case {
    std::uint32_t volume;
    std::vector<std::int16_t> in, out;
  };
  const Case cases[] = {
      {100, {32767, -32768, 1}, {32767, -32768, 1}},                  // gain 1: untouched
      {250, {1000}, {1000}},                                          // more than 100 counts as 100
      {50, {4000, -4000, 2, -2, 32767}, {1000, -1000, 1, -1, 8192}},  // 0.25; halves away from zero
      {10, {-32768, 150}, {-328, 2}},                                 // 0.01
      {1, {5000, -5000, 15000}, {0, 0, 1}},  // 0.0001 (a float a hair above): the exact products fall short of .5
      {0, {1000, -32768}, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.volume);
    std::vector<std::int16_t> s = c.in;
    apply_gain(s, volume_gain(c.volume));
    EXPECT_EQ(s, c.out);
  }
  EXPECT_EQ(scale_sample(-32768, 1.5f), -32768) << "clamped below";
  EXPECT_EQ(scale_sample(30000, 1.5f), 32767) << "clamped above";
}

// The product in double is exact; the same rule with the product rounded to a float first (as one of the two streams
// once scaled) differs on rare samples only, by one step at most: where the float product lands on a half.
TEST(SoundVolume, ExactProductDiffersFromAFloatOneByAtMostOneStep) {
  long differing = 0;
  for (std::uint32_t volume = 0; volume <= 100; ++volume) {
    const float g = volume_gain(volume);
    for (int s = -32768; s <= 32767; ++s) {
      const auto sample = static_cast<std::int16_t>(s);
      const float in_float = std::clamp(std::round(static_cast<float>(sample) * g), -32768.0f, 32767.0f);
      const int step = std::abs(static_cast<int>(in_float) - scale_sample(sample, g));
      ASSERT_LE(step, 1) << "volume " << volume << ", sample " << s;
      differing += step;
    }
  }
  EXPECT_EQ(differing, 1786) << "of 101 x 65536 samples";
}

}  // namespace

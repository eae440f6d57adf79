/*
 * Checks how a phone is cut out of an RGBA frame and enlarged, and how the ink profile samples a
 * four-cornered area of such a frame. The frames are built in memory from one flat colour, with
 * stripes or an edge painted on where a test needs contrast, so the expected numbers can be worked
 * out by hand. The cut-out keeps both the plain RGB crop and the enlarged RGBA picture, and its
 * left, right and bottom are in enlarged pixels. The profile's darkness threshold depends on
 * QUORVEL_PHONE_INK, which some tests set before sampling.
 */
#include "phone_read/cutout.h"

#include "env_var.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

using phone_read::PhoneQuad;
using phone_read::PhoneRect;

// Opaque RGBA, row after row: pixel (x, y) starts at (y * w + x) * 4, the formula the tests use to
// paint. Widening w first keeps the size from being multiplied in 32 bits.
std::vector<std::uint8_t> frame_of(std::uint32_t w, std::uint32_t h, std::uint8_t r, std::uint8_t g,
                                   std::uint8_t b) {
  std::vector<std::uint8_t> f(std::size_t{w} * h * 4);
  for (std::size_t i = 0; i < f.size(); i += 4) {
    f[i] = r;
    f[i + 1] = g;
    f[i + 2] = b;
    f[i + 3] = 255;
  }
  return f;
}

// Corners run clockwise from the top left, so index 2 is the bottom right.
PhoneQuad quad_of(double x, double y, double w, double h) {
  return {{{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}}};
}

TEST(PhoneCutout, ScaleSteps) {
  // Pairs such as 640 and 641 pin the last height of one step and the first of the next. Height 0
  // must give a scale too, and the largest 32-bit height must not wrap into a larger one.
  const std::pair<std::uint32_t, std::uint32_t> table[] = {{0, 3},   {1, 3},    {640, 3},  {641, 2},
                                                           {1066, 2}, {1067, 1}, {4000, 1}, {0xFFFFFFFFu, 1}};
  for (auto [crop_h, scale] : table) EXPECT_EQ(phone_read::cutout_scale(crop_h), scale) << crop_h;
}

TEST(PhoneCutout, RegionAroundThePhone) {
  // x = 100, w = 50 in a 400-wide frame: 20 % of the width on either side
  auto frame = frame_of(400, 300, 10, 20, 30);
  auto cut = phone_read::cut_out_phone(frame, 400, 300, PhoneRect{100, 100, 50, 100});
  ASSERT_TRUE(cut);
  // 100 - 0.2 * 50 = 90, and with the same margin on the right the crop is 50 + 10 + 10 = 70 wide.
  EXPECT_EQ(cut->x0, 90u);
  EXPECT_EQ(cut->crop_w, 70u);
  EXPECT_EQ(cut->y0, 25u);              // 75 % of the height above
  const std::uint32_t crop_h = 215 - 25;  // 15 % below
  EXPECT_EQ(cut->scale, 3u);
  // The RGB crop stays at its original size with three bytes a pixel; only the picture in pixels
  // is enlarged, with four.
  EXPECT_EQ(cut->rgb.size(), std::size_t{70} * crop_h * 3);
  EXPECT_EQ(cut->width, 210u);
  EXPECT_EQ(cut->height, crop_h * 3);
  EXPECT_EQ(cut->pixels.size(), std::size_t{210} * crop_h * 3 * 4);
  // Edges are measured from the crop and then scaled: (100 - 90) * 3 = 30 and (150 - 90) * 3 =
  // 180.
  EXPECT_DOUBLE_EQ(cut->left, 30.0);
  EXPECT_DOUBLE_EQ(cut->right, 180.0);
  // The phone ends 200 - 25 = 175 rows into the crop, 525 when enlarged, and 3 % of its enlarged
  // height of 300 adds 9, giving 534.
  EXPECT_DOUBLE_EQ(cut->bottom, 3.0 * 175 + 0.03 * 3 * 100);
  EXPECT_EQ(cut->pixels[0], 10);
  EXPECT_EQ(cut->pixels[2], 30);
  EXPECT_EQ(cut->pixels[3], 255);
}

TEST(PhoneCutout, CornersOfTheFrame) {
  auto frame = frame_of(200, 200, 0, 0, 0);
  // At the origin there is no room for a margin, so the region must stop at 0; in unsigned
  // arithmetic a plain subtraction would wrap.
  auto top_left = phone_read::cut_out_phone(frame, 200, 200, PhoneRect{0, 0, 40, 80});
  ASSERT_TRUE(top_left);
  EXPECT_EQ(top_left->x0, 0u);
  EXPECT_EQ(top_left->y0, 0u);
  EXPECT_DOUBLE_EQ(top_left->left, 0.0);
  EXPECT_DOUBLE_EQ(top_left->right, 3.0 * 40);

  auto bottom_right = phone_read::cut_out_phone(frame, 200, 200, PhoneRect{160, 120, 40, 80});
  ASSERT_TRUE(bottom_right);
  EXPECT_EQ(bottom_right->x0, 152u);
  EXPECT_EQ(bottom_right->y0, 60u);
  // The margin would reach 208, so 200 - 152 = 48 columns remain.
  EXPECT_EQ(bottom_right->crop_w, 48u);                   // cut at the frame's right edge
  EXPECT_EQ(bottom_right->rgb.size(), std::size_t{48} * 140 * 3);  // and at its bottom
  EXPECT_DOUBLE_EQ(bottom_right->left, 3.0 * 8);
  EXPECT_DOUBLE_EQ(bottom_right->right, 3.0 * 48);
  // 420 + 7.2 = 427.2 lies below the enlarged picture's 420 rows. The bottom is not cut at the
  // frame, so code that walks down to it has to clamp to the rows it holds.
  EXPECT_DOUBLE_EQ(bottom_right->bottom, 3.0 * 140 + 0.03 * 3 * 80);
}

TEST(PhoneCutout, NoCutOut) {
  auto frame = frame_of(100, 100, 0, 0, 0);
  // a phone beyond the frame: the region's right edge lies left of its left edge
  EXPECT_FALSE(phone_read::cut_out_phone(frame, 100, 100, PhoneRect{500, 10, 20, 20}));
  // bytes short of the stated size
  std::vector<std::uint8_t> short_frame(100 * 99 * 4);
  EXPECT_FALSE(phone_read::cut_out_phone(short_frame, 100, 100, PhoneRect{10, 10, 20, 20}));
}

TEST(PhoneCutout, EnlargementIsCatmullRom) {
  // a hard vertical edge overshoots on both sides under Catmull-Rom; a triangle filter would not
  auto frame = frame_of(60, 40, 200, 200, 200);
  for (std::uint32_t y = 0; y < 40; ++y) {
    for (std::uint32_t x = 30; x < 60; ++x) {
      for (int c = 0; c < 3; ++c) frame[(y * 60 + x) * 4 + c] = 40;
    }
  }
  // The region spans columns 16 to 44, so the edge at column 30 lies well inside it.
  auto cut = phone_read::cut_out_phone(frame, 60, 40, PhoneRect{20, 20, 20, 10});
  ASSERT_TRUE(cut);
  ASSERT_EQ(cut->scale, 3u);
  std::uint8_t lo = 255, hi = 0;
  for (std::uint32_t x = 0; x < cut->width; ++x) {
    // All rows are alike, so the red channel of the middle one is enough.
    const std::uint8_t v = cut->pixels[(std::size_t{cut->height / 2} * cut->width + x) * 4];
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  // A filter without negative weights could only produce values from 40 to 200.
  EXPECT_GT(hi, 200);
  EXPECT_LT(lo, 40);
}

TEST(InkProfile, SampleCount) {
  auto frame = frame_of(100, 100, 255, 255, 255);
  // The count is 96 whatever the area's size; a phone too narrow to sample, like the 19-pixel one
  // below, gives no bands at all.
  EXPECT_EQ(phone_read::ink_profile(frame, 100, 100, quad_of(10, 10, 25, 60)).bands.size(), 96u);
  const auto narrow = phone_read::ink_profile(frame, 100, 100, quad_of(10, 10, 19, 60));
  EXPECT_TRUE(narrow.bands.empty());
  EXPECT_EQ(narrow.edge_density, 0.0);
  EXPECT_TRUE(phone_read::ink_profile({}, 0, 100, quad_of(10, 10, 25, 60)).bands.empty());
  // a frame shorter than stated, and corners that are not numbers
  std::vector<std::uint8_t> short_frame(100 * 4);
  EXPECT_TRUE(phone_read::ink_profile(short_frame, 100, 100, quad_of(10, 10, 25, 60)).bands.empty());
  PhoneQuad bad = quad_of(10, 10, 25, 60);
  bad[2].x = std::numeric_limits<double>::quiet_NaN();
  EXPECT_TRUE(phone_read::ink_profile(frame, 100, 100, bad).bands.empty());
  bad[2].x = std::numeric_limits<double>::infinity();
  EXPECT_TRUE(phone_read::ink_profile(frame, 100, 100, bad).bands.empty());
}

TEST(InkProfile, UniformAreaHasNoInk) {
  auto frame = frame_of(100, 100, 120, 130, 140);
  // At 100 the threshold equals the level of a flat area, so this holds only if a sample must be
  // strictly darker to count as ink.
  for (const char* p : {"100", "50", "0"}) {
    qv_test::EnvVar env("QUORVEL_PHONE_INK", p);
    const auto prof = phone_read::ink_profile(frame, 100, 100, quad_of(10, 10, 60, 80));
    ASSERT_EQ(prof.bands.size(), 96u);
    for (auto v : prof.bands) EXPECT_EQ(v, 0);
    EXPECT_EQ(prof.edge_density, 0.0);
  }
}

TEST(InkProfile, TextBandsAndEdges) {
  // white phone with black stripes across rows 40..49 of the phone (y 50..59): the bands there read dark
  auto frame = frame_of(120, 120, 255, 255, 255);
  for (std::uint32_t y = 50; y < 60; ++y) {
    // Painting every second column keeps white between the black, which provides the sideways
    // steps that the edge density counts.
    for (std::uint32_t x = 10; x < 110; x += 2) {
      for (int c = 0; c < 3; ++c) frame[(y * 120 + x) * 4 + c] = 0;
    }
  }
  const auto prof = phone_read::ink_profile(frame, 120, 120, quad_of(10, 10, 100, 100));
  ASSERT_EQ(prof.bands.size(), 96u);
  EXPECT_EQ(prof.bands[0], 0);
  EXPECT_EQ(prof.bands[95], 0);
  int dark_bands = 0;
  for (auto v : prof.bands) dark_bands += v == 255;
  // 100 rows over 96 bands make about 1.04 rows a band, so ten striped rows fill nearly ten bands;
  // 8 leaves room for those at the border.
  EXPECT_GE(dark_bands, 8);
  EXPECT_GT(prof.edge_density, 0.018);
}

TEST(InkProfile, TurnedQuad) {
  // the same stripes under a quad turned by a few pixels, and one reaching out of the frame: the samples follow the
  // quad and are clamped to the frame
  auto frame = frame_of(120, 120, 255, 255, 255);
  for (std::uint32_t y = 50; y < 60; ++y) {
    for (std::uint32_t x = 0; x < 120; x += 2) {
      for (int c = 0; c < 3; ++c) frame[(y * 120 + x) * 4 + c] = 0;
    }
  }
  const PhoneQuad turned{{{12, 8}, {110, 12}, {106, 110}, {8, 106}}};
  const auto prof = phone_read::ink_profile(frame, 120, 120, turned);
  ASSERT_EQ(prof.bands.size(), 96u);
  EXPECT_EQ(prof.bands[0], 0);
  // Band 44 lies about 46 % down the quad, at y 53 on its left side and 57 on its right, so its
  // whole slanted line stays within the striped rows 50 to 59. Sampling level rows of a bounding
  // box would not test this.
  EXPECT_EQ(prof.bands[44], 255);
  EXPECT_GT(prof.edge_density, 0.018);
  const PhoneQuad outside{{{-50, -40}, {200, -30}, {190, 300}, {-60, 290}}};
  EXPECT_EQ(phone_read::ink_profile(frame, 120, 120, outside).bands.size(), 96u);
}

TEST(InkProfile, PercentFromEnvironment) {
  // Only a whole number that fits 32 bits is taken, with an optional plus sign; a minus sign,
  // trailing letters or too large a value fall back to 50. The null entry stands for an unset
  // variable.
  const std::pair<const char*, std::uint32_t> table[] = {
      {nullptr, 50}, {"", 50}, {"abc", 50}, {"-20", 50}, {"+80", 80}, {"80", 80}, {"8x", 50}, {"99999999999", 50}};
  for (auto [value, percent] : table) {
    qv_test::EnvVar env("QUORVEL_PHONE_INK", value);
    // A null pointer must not be streamed as text, hence the substitute word.
    EXPECT_EQ(phone_read::ink_percent(), percent) << (value ? value : "unset");
  }
}

TEST(InkProfile, HugePercentSaturates) {
  // 4294967295 % of the level: every sample is below it, so every band is dark, not a wrapped threshold
  auto frame = frame_of(100, 100, 200, 200, 200);
  // The largest value that still fits 32 bits, so it is used as given; multiplied by a level of
  // 200 it needs a wider type.
  qv_test::EnvVar env("QUORVEL_PHONE_INK", "4294967295");
  const auto prof = phone_read::ink_profile(frame, 100, 100, quad_of(10, 10, 60, 80));
  ASSERT_EQ(prof.bands.size(), 96u);
  for (auto v : prof.bands) EXPECT_EQ(v, 255);
}

}  // namespace

#include "phone_read/line_colours.h"

#include <gtest/gtest.h>

#include <limits>

#include "env_var.h"

namespace {

struct Rgb {
  std::uint8_t r, g, b;
};

// A 200 x 100 cut-out of one colour with letters of another in rows 44..56, every other 4-column step, from
// column 10 to 189; the line runs along row 50 with height 20.
phone_read::PhoneCutout page(Rgb background, Rgb letters, std::uint32_t scale = 1) {
  phone_read::PhoneCutout cut;
  cut.crop_w = 200;
  cut.scale = scale;
  cut.rgb.resize(200 * 100 * 3);
  for (std::uint32_t y = 0; y < 100; ++y) {
    for (std::uint32_t x = 0; x < 200; ++x) {
      const bool ink = y >= 44 && y <= 56 && x >= 10 && x < 190 && (x / 4) % 2 == 0;
      const Rgb c = ink ? letters : background;
      std::uint8_t* p = &cut.rgb[(y * 200 + x) * 3];
      p[0] = c.r;
      p[1] = c.g;
      p[2] = c.b;
    }
  }
  return cut;
}

ocr::RecognizedLine line(double scale = 1.0) {
  return {"text", 10 * scale, 50 * scale, 190 * scale, 50 * scale, 20 * scale};
}

constexpr Rgb white{255, 255, 255}, black{0, 0, 0}, grey{128, 128, 128}, blue{40, 120, 230},
    own_bubble{30, 100, 220};

TEST(LineColours, BubbleTint) {
  EXPECT_EQ(phone_read::bubble_tint(page(white, black), line()), 0.0);
  EXPECT_EQ(phone_read::bubble_tint(page(blue, black), line()), 190.0);
  // enlarged coordinates read the frame-resolution copy divided by the scale
  EXPECT_EQ(phone_read::bubble_tint(page(blue, black, 2), line(2.0)), 190.0);
}

TEST(LineColours, LightOnBlue) {
  EXPECT_TRUE(phone_read::is_light_on_blue(page(own_bubble, white), line()));
  EXPECT_FALSE(phone_read::is_light_on_blue(page(white, black), line()));
  EXPECT_FALSE(phone_read::is_light_on_blue(page(blue, black), line()));  // blue, but the letters are dark
}

TEST(LineColours, NameInk) {
  qv_test::EnvVar env("QUORVEL_NAME_INK", nullptr);
  EXPECT_EQ(phone_read::name_ink(page(white, black), line()), "#000000");
  EXPECT_EQ(phone_read::name_ink(page(white, grey), line()), "#606060");
  EXPECT_EQ(phone_read::name_ink(page(white, Rgb{200, 40, 90}), line()), "#ba0030");
  {
    qv_test::EnvVar plain("QUORVEL_NAME_INK", "1");
    EXPECT_EQ(phone_read::name_ink(page(white, grey), line()), "#808080");
  }
  {
    qv_test::EnvVar letters("QUORVEL_NAME_INK", "deep");
    EXPECT_EQ(phone_read::name_ink(page(white, grey), line()), "#606060");
  }
}

TEST(LineColours, ShortAndStrayLines) {
  const auto cut = page(white, black);
  // shorter than 2 pixels: still three positions, the last of them on a letter
  EXPECT_EQ(phone_read::name_ink(cut, {"i", 15.2, 50, 16.4, 50, 20}), "#000000");
  // lines reaching out of the cut-out read its clamped edge pixels
  const ocr::RecognizedLine outside[] = {
      {"x", -500, -300, 900, 700, 400},
      {"x", 150, 95, 400, 140, 60},
      {"x", std::numeric_limits<double>::quiet_NaN(), 50, std::numeric_limits<double>::infinity(), 50,
       std::numeric_limits<double>::quiet_NaN()},
  };
  for (const auto& l : outside) {
    EXPECT_EQ(phone_read::bubble_tint(cut, l), 0.0);
    EXPECT_FALSE(phone_read::is_light_on_blue(cut, l));
    EXPECT_EQ(phone_read::name_ink(cut, l).size(), 7u);
  }
}

}  // namespace

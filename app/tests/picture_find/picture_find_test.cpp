// Picture search on synthetic sequences: flashing block areas, a moving square in a letterboxed window, ties.
#include <gtest/gtest.h>

#include "picture_find/picture_find.h"

using picture_find::FracRect;
using picture_find::PixRect;

namespace {

ocr::RgbaPicture make(std::uint32_t w, std::uint32_t h, std::uint8_t grey) {
  ocr::RgbaPicture p;
  p.width = w;
  p.height = h;
  p.rgba.assign(std::size_t{w} * h * 4, grey);
  for (std::size_t i = 3; i < p.rgba.size(); i += 4) p.rgba[i] = 255;
  return p;
}

void fill(ocr::RgbaPicture& p, std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h, std::uint8_t v) {
  for (std::uint32_t yy = y; yy < y + h && yy < p.height; ++yy) {
    for (std::uint32_t xx = x; xx < x + w && xx < p.width; ++xx) {
      std::uint8_t* px = &p.rgba[(std::size_t{yy} * p.width + xx) * 4];
      px[0] = px[1] = px[2] = v;
    }
  }
}

// Three pictures in which the given block rectangles (in 8 x 8 blocks) flash between two bright greys.
std::vector<ocr::RgbaPicture> flashing(std::uint32_t w, std::uint32_t h, const std::vector<PixRect>& blocks) {
  std::vector<ocr::RgbaPicture> seq;
  for (std::uint8_t v : {std::uint8_t{150}, std::uint8_t{200}, std::uint8_t{150}}) {
    ocr::RgbaPicture p = make(w, h, 100);
    for (const PixRect& b : blocks) fill(p, b.x * 8, b.y * 8, b.w * 8, b.h * 8, v);
    seq.push_back(std::move(p));
  }
  return seq;
}

TEST(PictureFind, NothingToFind) {
  const ocr::RgbaPicture still = make(640, 480, 90);
  ocr::RgbaPicture moved = still;
  fill(moved, 0, 0, 320, 240, 200);
  struct Case {
    const char* what;
    std::vector<ocr::RgbaPicture> pictures;
  };
  const std::vector<Case> cases = {
      {"no pictures", {}},
      {"one picture", {still}},
      {"two identical pictures", {still, still}},
      {"63 pixels wide", {make(63, 480, 0), make(63, 480, 255)}},
      {"63 pixels high", {make(640, 63, 0), make(640, 63, 255)}},
      {"sizes differ", {still, make(640, 472, 200)}},
      {"too few bytes", {still, [&] {
                           ocr::RgbaPicture p = moved;
                           p.rgba.resize(p.rgba.size() - 1);
                           return p;
                         }()}},
  };
  for (const Case& c : cases) EXPECT_FALSE(picture_find::find_moving_area(c.pictures).has_value()) << c.what;
  EXPECT_TRUE(picture_find::find_moving_area({still, moved}).has_value());
}

TEST(PictureFind, EightPercentOfTheBlocksIsEnough) {
  // 640 x 480: 80 x 60 = 4800 blocks; 24 x 16 = 384 blocks are exactly 8 %.
  auto exact = picture_find::find_moving_area(flashing(640, 480, {PixRect{10, 20, 24, 16}}));
  ASSERT_TRUE(exact.has_value());
  EXPECT_EQ(*exact, (FracRect{80.0 / 640, 160.0 / 480, 192.0 / 640, 128.0 / 480}));
  EXPECT_FALSE(picture_find::find_moving_area(flashing(640, 480, {PixRect{10, 20, 23, 16}})).has_value());
}

TEST(PictureFind, EqualAreasTheFirstInScanOrderWins) {
  const std::vector<PixRect> two = {PixRect{2, 30, 24, 16}, PixRect{50, 5, 24, 16}};
  auto found = picture_find::find_moving_area(flashing(640, 480, two));
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(*found, (FracRect{400.0 / 640, 40.0 / 480, 192.0 / 640, 128.0 / 480}));
}

TEST(PictureFind, WidthOutsideTheBlockGridCountsInTheFractions) {
  // 645 wide: the last 5 columns are outside the grid; 80 x 60 blocks as before.
  auto found = picture_find::find_moving_area(flashing(645, 480, {PixRect{10, 20, 24, 16}}));
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(*found, (FracRect{80.0 / 645, 160.0 / 480, 192.0 / 645, 128.0 / 480}));
}

// A window with a grey frame around a black letterboxed video in which a white square moves; with `fade_out` a
// fourth picture follows in which the video is all black.
std::vector<ocr::RgbaPicture> letterboxed(bool fade_out) {
  const PixRect path[3] = {{150, 80, 96, 96}, {190, 100, 96, 96}, {230, 120, 96, 96}};
  std::vector<ocr::RgbaPicture> seq;
  for (int i = 0; i < (fade_out ? 4 : 3); ++i) {
    ocr::RgbaPicture p = make(640, 360, 128);
    fill(p, 80, 45, 480, 270, 0);
    if (i < 3) fill(p, path[i].x, path[i].y, path[i].w, path[i].h, 255);
    seq.push_back(std::move(p));
  }
  return seq;
}

TEST(PictureFind, LetterboxedVideoIsTrimmedToItsMovingPicture) {
  // Changed blocks span x 144..327, y 80..215 (10.9 % of the blocks); the dark columns and rows around the last
  // square go.
  auto found = picture_find::find_moving_area(letterboxed(false));
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(*found, (FracRect{230.0 / 640, 120.0 / 360, 96.0 / 640, 96.0 / 360}));
  // When the last picture is dark all over the area, trimming stops at 16 pixels a side.
  auto dark = picture_find::find_moving_area(letterboxed(true));
  ASSERT_TRUE(dark.has_value());
  EXPECT_EQ(*dark, (FracRect{312.0 / 640, 200.0 / 360, 16.0 / 640, 16.0 / 360}));
}

TEST(PictureFind, TrimKeepsSixteenAndCutsToThePicture) {
  const ocr::RgbaPicture black = make(100, 100, 0);
  EXPECT_EQ(picture_find::trim_dark_borders(black, PixRect{10, 10, 50, 40}), (PixRect{44, 34, 16, 16}));
  EXPECT_EQ(picture_find::trim_dark_borders(black, PixRect{90, 95, 50, 40}), (PixRect{90, 95, 10, 5}));
  EXPECT_EQ(picture_find::trim_dark_borders(black, PixRect{10, 10, 16, 16}), (PixRect{10, 10, 16, 16}));
  // A column that is not dark (luma 17) stops the trim.
  ocr::RgbaPicture edge = make(100, 100, 0);
  fill(edge, 30, 0, 1, 100, 17);
  EXPECT_EQ(picture_find::trim_dark_borders(edge, PixRect{10, 10, 50, 40}).x, 30u);
}

TEST(PictureFind, BlockMeansSampleEveryOtherPixel) {
  ocr::RgbaPicture p = make(16, 8, 0);
  for (std::uint32_t y = 0; y < 8; y += 2) {
    for (std::uint32_t x = 0; x < 16; x += 2) fill(p, x, y, 1, 1, 100);  // only the sampled pixels are lit
  }
  fill(p, 8, 0, 8, 8, 0);
  const std::vector<double> m = picture_find::block_luma_means(p, 2, 1);
  ASSERT_EQ(m.size(), 2u);
  EXPECT_NEAR(m[0], 100.0, 1e-9);
  EXPECT_NEAR(m[1], 0.0, 1e-9);
}

}  // namespace

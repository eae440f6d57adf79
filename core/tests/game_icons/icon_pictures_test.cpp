// Icons cut out of the frame as transparent PNG pictures (brightness cut and colour cut).
#include <gtest/gtest.h>

#include "helpers.h"
#include "ocr/icon_pictures.h"

namespace {

using namespace icon_test;

std::uint8_t alpha_at(const game_icons::DecodedPicture& p, std::uint32_t x, std::uint32_t y) {
  return p.rgba[(static_cast<std::size_t>(y) * p.width + x) * 4 + 3];
}

// The alpha values of one row of a decoded picture.
std::vector<int> alpha_row(const game_icons::DecodedPicture& p, std::uint32_t y) {
  std::vector<int> row;
  for (std::uint32_t x = 0; x < p.width; ++x) row.push_back(alpha_at(p, x, y));
  return row;
}

// A light plate (250) with a dark symbol on a dark panel (40): the plate is opaque row by row, holes included, the
// panel transparent, with one 110 pixel on each side of every row's span.
TEST(IconDataUrl, LightIconOnDarkPanelGetsTheRowMask) {
  auto frame = panel(40, 30, {40, 40, 40});
  fill(frame, 10, 8, 12, 10, {250, 250, 250});
  fill(frame, 14, 11, 4, 4, {20, 20, 20});  // the symbol: a hole inside the plate
  set(frame, 9, 7, {200, 200, 200});         // a speck above the cut (250 + 40) / 2 = 145, below 230
  const auto url = ocr::icon_data_url(frame, 10, 8, 12, 10, 230);
  ASSERT_TRUE(url);
  const auto pic = data_url_picture(*url);
  // The cut box is the box grown by 2: (8, 6) to (24, 20), upper ends excluded.
  ASSERT_EQ(pic.width, 16u);
  ASSERT_EQ(pic.height, 14u);
  const std::vector<int> empty(16, 0);
  std::vector<int> plate = {0, 110, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 110, 0};
  std::vector<int> speck(16, 0);
  speck[0] = 110;
  speck[1] = 255;
  speck[2] = 110;
  EXPECT_EQ(alpha_row(pic, 1), speck);
  for (std::uint32_t y = 0; y < 14; ++y) {
    SCOPED_TRACE(y);
    if (y == 1) continue;
    // Rows 2 .. 11 hold the plate (frame rows 8 .. 17); the hole rows stay opaque across the symbol.
    EXPECT_EQ(alpha_row(pic, y), (y >= 2 && y < 12) ? plate : empty);
  }
  // Colours are the frame's.
  EXPECT_EQ(pic.rgba[((5 * 16) + 7) * 4], 20);
  EXPECT_EQ(pic.rgba[((5 * 16) + 3) * 4], 250);
}

TEST(IconDataUrl, CutBoxIsClippedAtThePictureEdges) {
  auto frame = panel(30, 20, {30, 30, 30});
  fill(frame, 0, 5, 6, 6, {250, 250, 250});
  fill(frame, 24, 5, 6, 6, {250, 250, 250});
  const auto left = data_url_picture(*ocr::icon_data_url(frame, 1, 5, 6, 6, 200));
  EXPECT_EQ(left.width, 9u);  // columns 0 .. 8
  EXPECT_EQ(left.height, 10u);
  EXPECT_EQ(alpha_row(left, 4), (std::vector<int>{255, 255, 255, 255, 255, 255, 110, 0, 0}));
  const auto right = data_url_picture(*ocr::icon_data_url(frame, 24, 5, 6, 6, 200));
  EXPECT_EQ(right.width, 8u);  // columns 22 .. 29: ends at the picture width
}

TEST(IconDataUrl, NothingStandsOut) {
  struct Case {
    const char* label;
    std::uint8_t border;
    std::uint8_t peak;
    std::uint8_t threshold;
    bool picture;
  };
  const Case cases[] = {
      {"uniform grey", 120, 120, 200, false},
      {"peak 39 above the border", 100, 139, 200, false},
      {"peak 40 above the border", 100, 140, 200, true},
      {"border 220, peak 254", 220, 254, 250, false},
      {"border 220, peak 255", 220, 255, 250, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto frame = panel(30, 30, {c.border, c.border, c.border});
    fill(frame, 12, 12, 5, 5, {c.peak, c.peak, c.peak});
    EXPECT_EQ(ocr::icon_data_url(frame, 10, 10, 9, 9, c.threshold).has_value(), c.picture);
  }
}

TEST(IconDataUrl, ThresholdZeroUsesTheColourCut) {
  // A uniform box comes back opaque and unchanged.
  const auto grey = panel(30, 30, {120, 120, 120});
  const auto copy = data_url_picture(*ocr::icon_data_url(grey, 10, 10, 6, 6, 0));
  ASSERT_EQ(copy.width, 10u);
  for (std::size_t i = 0; i < copy.rgba.size(); i += 4) {
    EXPECT_EQ(copy.rgba[i], 120);
    EXPECT_EQ(copy.rgba[i + 3], 255);
  }
  // A dark icon on a light background: nothing is brighter, so only the colour cut gives a picture.
  auto light = panel(30, 30, {225, 225, 225});
  fill(light, 12, 12, 6, 6, {30, 30, 30});
  EXPECT_FALSE(ocr::icon_data_url(light, 12, 12, 6, 6, 200));
  const auto dark = data_url_picture(*ocr::icon_data_url(light, 12, 12, 6, 6, 0));
  EXPECT_EQ(alpha_row(dark, 0), std::vector<int>(10, 0));
  EXPECT_EQ(alpha_row(dark, 4), (std::vector<int>{0, 110, 255, 255, 255, 255, 255, 255, 110, 0}));
}

TEST(CutIconByColour, EmptyBoxesAndBoxesBeyondThePicture) {
  auto frame = panel(20, 20, {50, 60, 70});
  fill(frame, 5, 5, 4, 4, {200, 60, 70});
  EXPECT_FALSE(ocr::cut_icon_by_colour(frame, 5, 5, 5, 9));
  EXPECT_FALSE(ocr::cut_icon_by_colour(frame, 5, 9, 9, 9));
  EXPECT_FALSE(ocr::cut_icon_by_colour(frame, 15, 15, 21, 20));
  EXPECT_FALSE(ocr::cut_icon_by_colour(frame, 15, 15, 20, 21));
  // A difference in one channel above 36 counts; 36 does not.
  const auto red = data_url_picture(*ocr::cut_icon_by_colour(frame, 3, 3, 11, 11));
  EXPECT_EQ(alpha_row(red, 3), (std::vector<int>{0, 110, 255, 255, 255, 255, 110, 0}));
  fill(frame, 5, 5, 4, 4, {86, 60, 70});
  const auto faint = data_url_picture(*ocr::cut_icon_by_colour(frame, 3, 3, 11, 11));
  EXPECT_EQ(alpha_row(faint, 3), std::vector<int>(8, 255));  // no icon pixel: copied opaque
}

}  // namespace

// Bands of light text on a dark backing, the edge search and the game's text box around a block.
#include <gtest/gtest.h>

#include "helpers.h"
#include "ocr/light_rows.h"
#include "ocr/text_bands.h"

namespace {

using namespace icon_test;
using ocr::PixelRect;

// Light strokes: every fourth column from x0 to x1 over rows f to m, so a quarter of the band is light.
void strokes(ocr::RgbaPicture& pic, int f, int m, int x0, int x1, Rgb c = {250, 250, 250}) {
  for (int x = x0; x <= x1; x += 4) fill(pic, x, f, 1, m - f + 1, c);
}

TEST(TextBands, TooSmallPictures) {
  auto narrow = panel(15, 40, {0, 0, 0});
  strokes(narrow, 5, 15, 0, 14);
  EXPECT_TRUE(ocr::find_text_bands(narrow, 1, 100).empty());
  auto low = panel(200, 7, {0, 0, 0});
  strokes(low, 0, 6, 0, 150);
  EXPECT_TRUE(ocr::find_text_bands(low, 1, 100).empty());
  auto ok = panel(16, 8, {0, 0, 0});
  EXPECT_TRUE(ocr::find_text_bands(ok, 1, 100).empty());  // no light rows: nothing, but scanned
}

TEST(TextBands, BandRectangle) {
  auto pic = panel(300, 60, {20, 20, 30});
  strokes(pic, 20, 31, 40, 200);  // o = 12: pads 6 across, 4 up and down
  const auto bands = ocr::find_text_bands(pic, 5, 30);
  ASSERT_EQ(bands.size(), 1u);
  EXPECT_EQ(bands[0], (PixelRect{34, 16, 206 - 34, 35 - 16}));
  // Height outside the range: dropped.
  EXPECT_TRUE(ocr::find_text_bands(pic, 13, 30).empty());
  EXPECT_TRUE(ocr::find_text_bands(pic, 5, 11).empty());
  EXPECT_EQ(ocr::find_text_bands(pic, 12, 12).size(), 1u);
}

TEST(TextBands, QuietRowsBetweenLines) {
  for (int quiet : {2, 3}) {
    auto pic = panel(300, 80, {20, 20, 30});
    strokes(pic, 10, 19, 40, 200);
    strokes(pic, 20 + quiet, 29 + quiet, 40, 200);
    const auto bands = ocr::find_text_bands(pic, 5, 40);
    EXPECT_EQ(bands.size(), quiet == 2 ? 1u : 2u) << quiet;
  }
}

TEST(TextBands, NarrowRunIsDropped) {
  auto pic = panel(300, 60, {20, 20, 30});
  strokes(pic, 20, 29, 40, 59);  // o = 10, run from 40 to 56: 16 < 20
  EXPECT_TRUE(ocr::find_text_bands(pic, 5, 30).empty());
  strokes(pic, 20, 29, 60, 64);  // now 40 to 64: 24
  EXPECT_EQ(ocr::find_text_bands(pic, 5, 30).size(), 1u);
}

TEST(TextBands, BackingMustBeDark) {
  struct Case {
    std::uint8_t backing;
    bool band;
  };
  // A quarter of the samples are text (luma 250), the rest backing: the median is the backing's luma.
  for (const Case c : {Case{100, true}, Case{101, false}, Case{180, false}}) {
    auto pic = panel(300, 60, {c.backing, c.backing, c.backing});
    strokes(pic, 20, 29, 40, 200);
    EXPECT_EQ(ocr::find_text_bands(pic, 5, 30).size(), c.band ? 1u : 0u) << int(c.backing);
  }
}

TEST(TextBands, EqualRunsTakeTheRightOneAndTheLowestBandComesFirst) {
  auto pic = panel(400, 120, {20, 20, 30});
  // o = 10, runs apart by more than 30 empty columns, with equal sums.
  strokes(pic, 10, 19, 20, 100);
  strokes(pic, 10, 19, 200, 280);
  strokes(pic, 90, 99, 20, 100);
  const auto bands = ocr::find_text_bands(pic, 5, 30);
  ASSERT_EQ(bands.size(), 2u);
  EXPECT_EQ(bands[0].y, 90u - 3);  // the bottom band first
  EXPECT_EQ(bands[0].x, 15u);
  EXPECT_EQ(bands[1].y, 10u - 3);
  EXPECT_EQ(bands[1].x, 195u);  // the later of the two equal runs
}

TEST(FindEdge, BaselineAndRunOfThree) {
  struct Case {
    const char* label;
    std::vector<int> values;  // value at position k (positions are 100, 101, ...)
    std::optional<std::uint32_t> edge;
  };
  const Case cases[] = {
      {"seven positions", {0, 50, 50, 50, 90, 90, 90}, std::nullopt},
      {"run of three", {0, 50, 50, 50, 50, 64, 64, 64}, 105},
      {"13 is no difference", {0, 50, 50, 50, 50, 63, 63, 63}, std::nullopt},
      {"a break resets the run", {0, 50, 50, 50, 70, 70, 50, 70, 70, 70}, 107},
      {"position 0 is not used", {200, 200, 50, 50, 50, 50, 50, 50}, std::nullopt},
      {"baseline is the middle of three", {0, 10, 50, 90, 90, 90, 90, 90}, 103},
      {"only two at the end", {0, 50, 50, 50, 50, 50, 90, 90}, std::nullopt},
  };
  for (const auto& c : cases) {
    std::vector<std::uint32_t> positions;
    for (std::size_t k = 0; k < c.values.size(); ++k) positions.push_back(static_cast<std::uint32_t>(100 + k));
    const auto got =
        ocr::find_edge(positions, [&](std::uint32_t p) { return c.values[static_cast<std::size_t>(p - 100)]; });
    EXPECT_EQ(got, c.edge) << c.label;
  }
}

// A panel (brightness 120) from (px0, py0) up to (px1, py1), excluded, on a dark picture (30).
ocr::RgbaPicture panel_picture(int px0, int py0, int px1, int py1, std::uint32_t w = 400, std::uint32_t h = 200) {
  auto pic = panel(w, h, {30, 30, 30});
  fill(pic, px0, py0, px1 - px0, py1 - py0, {120, 120, 125});
  return pic;
}

TEST(GameBox, PanelAroundTheBlock) {
  const auto pic = panel_picture(50, 40, 300, 140);
  // Text height 10: the block sits 12 px inside the panel's left edge, 8 below its top, 9 from its right, 10 above
  // its bottom.
  const auto box = ocr::find_game_box(pic, {62, 48, 229, 82}, 10);
  EXPECT_EQ(box, (PixelRect{50, 40, 250, 100}));
}

TEST(GameBox, LeftMarginLimits) {
  // With a text height of 10, margins from 3 to 25 pixels are accepted.
  for (int margin : {2, 3, 25, 26}) {
    const auto pic = panel_picture(60, 40, 360, 140);
    const auto box = ocr::find_game_box(pic, {static_cast<std::uint32_t>(60 + margin), 60, 200, 40}, 10);
    EXPECT_EQ(box.has_value(), margin >= 3 && margin <= 25) << margin;
    if (box) {
      EXPECT_EQ(box->x, 60u);
    }
  }
}

TEST(GameBox, MissingEdgesFallBackToTheLeftMargin) {
  // The panel runs on far right of and below the block: the right side mirrors the left margin (10), the bottom
  // lies three fifths of it (6) below the block; the top edge is found.
  const auto pic = panel_picture(50, 40, 400, 200);
  const auto box = ocr::find_game_box(pic, {60, 50, 100, 30}, 10);
  EXPECT_EQ(box, (PixelRect{50, 40, 60 + 100 + 10 - 50, 80 + 6 - 40}));
  // A top far away: three fifths of the left margin above the block.
  const auto tall = panel_picture(50, 0, 300, 150);
  const auto box2 = ocr::find_game_box(tall, {60, 60, 100, 30}, 10);
  ASSERT_TRUE(box2);
  EXPECT_EQ(box2->y, 54u);
}

TEST(GameBox, NoPanelOrNoRoom) {
  const auto plain = panel(400, 200, {30, 30, 30});
  EXPECT_FALSE(ocr::find_game_box(plain, {60, 50, 100, 30}, 10));
  const auto pic = panel_picture(0, 40, 300, 140);
  EXPECT_FALSE(ocr::find_game_box(pic, {7, 50, 100, 30}, 10));   // 7 columns left of the block: too few
  EXPECT_FALSE(ocr::find_game_box(pic, {60, 200, 100, 30}, 10));  // starts below the picture
  EXPECT_FALSE(ocr::find_game_box(pic, {60, 50, 0, 30}, 10));
  EXPECT_FALSE(ocr::find_game_box(ocr::RgbaPicture{}, {60, 50, 10, 30}, 10));
}

TEST(RowLightCounts, CountsPerRowInsideTheRectangle) {
  auto pic = panel(20, 10, {0, 0, 0});
  fill(pic, 2, 1, 5, 1, {255, 255, 255});
  fill(pic, 0, 2, 20, 1, {165, 165, 165});  // luma 165: 299 x 165 + 587 x 165 + 114 x 165 = 165000, light
  fill(pic, 0, 3, 20, 1, {164, 165, 165});  // just under
  EXPECT_EQ(ocr::row_light_counts(pic, {4, 1, 30, 3}), (std::vector<std::uint32_t>{3, 16, 0}));
}

}  // namespace

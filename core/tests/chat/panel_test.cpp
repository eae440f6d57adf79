/*
 * Paints synthetic RGBA frames in memory and checks the panel search, the colour measures and the
 * badge search against exact results. Frame owns the pixels, and its panel painter lays dark rules
 * on a light box, because a light box without them is not accepted. Several search cases alter one
 * accepted scene, so changing Frame's colours or rules shifts what those cases prove. The colour
 * and badge cases pass fixed rectangles and do not depend on the search.
 */
#include "chat/panel.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using chat::Rgb8;
using ocr::PixelRect;

struct Frame {
  std::uint32_t w, h;
  std::vector<std::uint8_t> px;
  Frame(std::uint32_t width, std::uint32_t height, Rgb8 fill = {40, 60, 50}) : w(width), h(height) {
    // The 255 stays as the alpha of each pixel, since set() writes only the three colour bytes.
    px.resize(std::size_t{w} * h * 4, 255);
    fill_rect({0, 0, w, h}, fill);
  }
  void set(std::uint32_t x, std::uint32_t y, Rgb8 c) {
    std::uint8_t* p = &px[(std::size_t{y} * w + x) * 4];
    p[0] = c.r;
    p[1] = c.g;
    p[2] = c.b;
  }
  // The rectangle must lie inside the frame: set() checks no range, so an x past the width would
  // land in the next row.
  void fill_rect(PixelRect r, Rgb8 c) {
    for (std::uint32_t y = r.y; y < r.y + r.h; ++y) {
      for (std::uint32_t x = r.x; x < r.x + r.w; ++x) set(x, y, c);
    }
  }
  // A white panel with five one-pixel rules of dark "text" on even rows.
  void panel(PixelRect r) {
    fill_rect(r, {250, 250, 250});
    // The rules sit 10, 34, 58, 82 and 106 rows below the top, so the box must be at least 107
    // high, and wider than 70 because the subtraction is unsigned.
    for (std::uint32_t k = 0; k < 5; ++k) fill_rect({r.x + 20, r.y + 10 + 24 * k, r.w - 70, 1}, {20, 20, 20});
  }
};

TEST(ChatPanel, FoundOnlyWhereAPanelStands) {
  {
    Frame f(1920, 1080);
    f.panel({1600, 900, 300, 120});
    // With the search area starting at column 1344 (70 % of 1920) and cells of 6, the left edge
    // lands on 1344 + 43 * 6 = 1602, not on 1600.
    const auto found = chat::find_chat_panel(f.px, f.w, f.h);
    ASSERT_TRUE(found);
    // g = 6: the cells fully inside the box
    EXPECT_EQ(*found, (PixelRect{1602, 900, 300, 120}));
  }
  {
    Frame f(1920, 1080);
    // The box ends at 1500 + 300 = 1800, while 95 % of 1920 is 1824; the accepted one above ends
    // at 1900.
    f.panel({1500, 900, 300, 120});  // its right edge short of 95 % of the width
    EXPECT_FALSE(chat::find_chat_panel(f.px, f.w, f.h));
  }
  {
    Frame f(1920, 1080);
    f.fill_rect({1600, 900, 300, 120}, {250, 250, 250});  // no text
    EXPECT_FALSE(chat::find_chat_panel(f.px, f.w, f.h));
  }
  {
    // two thirds of the sampled columns dark, while every cell's own points stay light
    Frame f(1920, 1080);
    f.fill_rect({1600, 900, 300, 120}, {250, 250, 250});
    for (std::uint32_t y = 900; y < 1020; ++y) {
      for (std::uint32_t x = 1600; x < 1900; ++x) {
        const std::uint32_t m = (x - 1344) % 6;
        // Of the even offsets 0, 2 and 4, two are dark; offsets 1, 3 and 4 stay light.
        if (m == 0 || m == 2 || m == 5) f.set(x, y, {10, 10, 10});
      }
    }
    EXPECT_FALSE(chat::find_chat_panel(f.px, f.w, f.h));
  }
  {
    Frame f(1920, 1080);
    f.panel({1340, 900, 560, 120});  // touches the search area's left border
    EXPECT_FALSE(chat::find_chat_panel(f.px, f.w, f.h));
  }
  Frame narrow(319, 1000, {250, 250, 250});
  EXPECT_FALSE(chat::find_chat_panel(narrow.px, narrow.w, narrow.h));
  Frame low(1920, 179, {250, 250, 250});
  EXPECT_FALSE(chat::find_chat_panel(low.px, low.w, low.h));
  Frame short_bytes(1920, 1080);
  short_bytes.panel({1600, 900, 300, 120});
  // One pixel's four bytes are gone from a scene that is otherwise accepted, so the length check
  // alone decides.
  short_bytes.px.resize(short_bytes.px.size() - 4);
  EXPECT_FALSE(chat::find_chat_panel(short_bytes.px, short_bytes.w, short_bytes.h));
}

TEST(ChatPanel, Colours) {
  EXPECT_EQ(chat::median_colour({}), (Rgb8{0, 0, 0}));
  EXPECT_EQ(chat::median_colour({{7, 8, 9}}), (Rgb8{7, 8, 9}));
  // The median is taken per channel, so the result (2, 40, 8) need not be one of the input
  // colours.
  EXPECT_EQ(chat::median_colour({{1, 50, 9}, {3, 40, 7}, {2, 30, 8}}), (Rgb8{2, 40, 8}));

  Frame f(100, 50, {240, 240, 240});
  f.fill_rect({10, 10, 30, 3}, {30, 40, 90});   // letters
  f.fill_rect({10, 13, 30, 1}, {100, 100, 100});  // their grey edge, lighter
  EXPECT_EQ(chat::ink_colour(f.px, f.w, {0, 0, 50, 20}), (Rgb8{30, 40, 90}));
  EXPECT_EQ(chat::ink_colour(f.px, f.w, {60, 20, 20, 20}), (Rgb8{0, 0, 0}));  // no dark pixel
  EXPECT_EQ(chat::ink_colour(f.px, f.w, {90, 45, 40, 40}), (Rgb8{0, 0, 0}));  // outside the frame reads black
}

TEST(ChatPanel, Badge) {
  const PixelRect panel{100, 100, 300, 120};
  Frame tall(600, 400, {250, 250, 250});
  tall.fill_rect({370, 110, 10, 20}, {220, 30, 30});
  EXPECT_FALSE(chat::find_badge(tall.px, tall.w, panel, 40));
  Frame square(600, 400, {250, 250, 250});
  square.fill_rect({370, 110, 12, 14}, {220, 30, 30});
  // The result is the 12 x 14 patch grown by one pixel on each side.
  EXPECT_EQ(chat::find_badge(square.px, square.w, panel, 40), (PixelRect{369, 109, 14, 16}));
  // outside the band of rows searched
  EXPECT_FALSE(chat::find_badge(square.px, square.w, PixelRect{100, 60, 300, 120}, 10));
  Frame grey(600, 400, {250, 250, 250});
  EXPECT_FALSE(chat::find_badge(grey.px, grey.w, panel, 40));
}

}  // namespace

#include <gtest/gtest.h>

#include "chat/icon_marks.h"
#include "chat/orderings.h"
#include "phone_scene/scene.h"

namespace {

using chat::Rgb8;
using ocr::PixelRect;

const Rgb8 kWhite{255, 255, 255}, kBlack{0, 0, 0};

struct Panel {
  std::uint32_t w, h;
  std::vector<std::uint8_t> px;
  Panel(std::uint32_t width, std::uint32_t height, Rgb8 bg = kWhite) : w(width), h(height), px(std::size_t(w) * h * 4, 255) {
    fill(0, 0, w, h, bg);
  }
  void fill(std::int64_t x, std::int64_t y, std::int64_t fw, std::int64_t fh, Rgb8 c) {
    for (std::int64_t yy = std::max<std::int64_t>(y, 0); yy < std::min<std::int64_t>(y + fh, h); ++yy) {
      for (std::int64_t xx = std::max<std::int64_t>(x, 0); xx < std::min<std::int64_t>(x + fw, w); ++xx) {
        auto* p = &px[(std::size_t(yy) * w + std::size_t(xx)) * 4];
        p[0] = c.r;
        p[1] = c.g;
        p[2] = c.b;
      }
    }
  }
  std::vector<PixelRect> icons(PixelRect r, std::uint32_t size, Rgb8 bg = kWhite, Rgb8 fg = kBlack) const {
    return chat::find_icons(px.data(), px.size(), w, h, r, bg, fg, size);
  }
};

TEST(ChatIcons, IconPixels) {
  EXPECT_TRUE(chat::is_icon_pixel({220, 30, 30}, kWhite, kBlack));    // red
  EXPECT_FALSE(chat::is_icon_pixel({60, 60, 60}, kWhite, kBlack));    // a dark-grey letter: no chroma
  EXPECT_FALSE(chat::is_icon_pixel({128, 128, 128}, kWhite, kBlack));  // an antialiased edge on the blend
  EXPECT_FALSE(chat::is_icon_pixel({220, 160, 130}, {200, 150, 100}, kBlack));  // within 60 of the background
  EXPECT_FALSE(chat::is_icon_pixel({40, 130, 50}, kWhite, {20, 100, 40}));      // within 60 of the text colour
  // On a coloured text the blend itself is coloured: its pixels do not count, pixels off it do.
  const Rgb8 blue_ink{30, 80, 230};
  EXPECT_FALSE(chat::is_icon_pixel({142, 167, 242}, kWhite, blue_ink));
  EXPECT_TRUE(chat::is_icon_pixel({230, 160, 20}, kWhite, blue_ink));
}

TEST(ChatIcons, RedIconFoundAmongDarkText) {
  Panel p(200, 60);
  p.fill(10, 20, 30, 12, {60, 60, 60});    // dark-grey "letters"
  p.fill(50, 20, 18, 18, {220, 30, 30});   // the icon
  p.fill(49, 20, 1, 18, {128, 128, 128});  // a grey edge beside it
  EXPECT_EQ(p.icons({0, 0, 200, 60}, 20), (std::vector<PixelRect>{{50, 20, 18, 18}}));
  // Cut to the frame; wholly outside: nothing; a short buffer: nothing.
  EXPECT_EQ(p.icons({40, 10, 1000, 1000}, 20), (std::vector<PixelRect>{{50, 20, 18, 18}}));
  EXPECT_TRUE(p.icons({300, 0, 50, 50}, 20).empty());
  EXPECT_TRUE(chat::find_icons(p.px.data(), p.px.size() - 1, p.w, p.h, {0, 0, 200, 60}, kWhite, kBlack, 20).empty());
}

TEST(ChatIcons, SizesForTextTwentyHigh) {
  struct Case {
    int w, h;
    int shape;  // 0 filled, 1 only its border, 2 only its top row and right column
    bool kept;
  };
  const Case cases[] = {
      {9, 9, 0, false},    // 2 x 9 < 20
      {10, 10, 0, true},
      {46, 20, 0, false},  // 46 > 45
      {45, 20, 0, true},
      {10, 10, 1, false},  // 36 pixels: 360 < 400
      {11, 11, 1, true},   // 40 pixels
      {20, 20, 2, false},  // 39 pixels: 390 < 400, and 8 x 39 < 20 x 20
      {20, 20, 1, true},   // 76 pixels
  };
  for (const Case& c : cases) {
    Panel p(200, 100);
    p.fill(50, 30, c.w, c.h, {30, 160, 60});
    if (c.shape == 1) p.fill(51, 31, c.w - 2, c.h - 2, kWhite);
    if (c.shape == 2) p.fill(50, 31, c.w - 1, c.h - 1, kWhite);
    EXPECT_EQ(p.icons({0, 0, 200, 100}, 20).size(), c.kept ? 1u : 0u) << c.w << "x" << c.h << " " << c.shape;
  }
}

TEST(ChatIcons, PiecesStackedJoinSideBySideStayApart) {
  Panel p(200, 100);
  p.fill(50, 30, 16, 8, {230, 120, 20});
  p.fill(50, 40, 16, 8, {230, 120, 20});  // its top 3 below the first's bottom: within max(2, 20 / 6) = 3
  p.fill(90, 30, 16, 18, {230, 120, 20});
  p.fill(108, 30, 16, 18, {40, 170, 60});  // one clear column between
  EXPECT_EQ(p.icons({0, 0, 200, 100}, 20), (std::vector<PixelRect>{{50, 30, 16, 18}, {90, 30, 16, 18}, {108, 30, 16, 18}}));
  Panel apart(200, 100);
  apart.fill(50, 30, 16, 8, {230, 120, 20});
  apart.fill(50, 41, 16, 8, {230, 120, 20});  // 4 below: two pieces, each too low for an icon
  EXPECT_TRUE(apart.icons({0, 0, 200, 100}, 20).empty());
}

TEST(ChatIcons, ProbesAtRowZeroAndOrderInABand) {
  Panel p(200, 100);
  p.fill(120, 0, 18, 18, {220, 30, 30});   // touches the top: its top probes read row 0
  p.fill(40, 6, 18, 18, {30, 60, 220});    // lower, further left, same band of 20 (centres 9 and 15)
  p.fill(80, 50, 18, 18, {30, 160, 60});   // the next band
  EXPECT_EQ(p.icons({0, 0, 200, 100}, 20),
            (std::vector<PixelRect>{{40, 6, 18, 18}, {120, 0, 18, 18}, {80, 50, 18, 18}}));
  // An icon with too little background around it is no icon.
  Panel busy(200, 100, {40, 40, 40});
  busy.fill(50, 30, 18, 18, {220, 30, 30});
  EXPECT_TRUE(busy.icons({0, 0, 200, 100}, 20).empty());
}

TEST(ChatIcons, RowOrdering) {
  std::vector<PixelRect> r{{50, 38, 5, 6}, {90, 30, 5, 10}, {10, 15, 5, 14}, {5, 35, 5, 8}};
  chat::sort_rects_by_row(r, 20);  // centres 41 (row 2), 35 (1), 22 (1), 39 (1)
  EXPECT_EQ(r, (std::vector<PixelRect>{{5, 35, 5, 8}, {10, 15, 5, 14}, {90, 30, 5, 10}, {50, 38, 5, 6}}));
  std::vector<PixelRect> zero{{9, 10, 1, 1}, {3, 10, 1, 1}, {1, 4, 1, 2}};
  chat::sort_rects_by_row(zero, 0);
  EXPECT_EQ(zero, (std::vector<PixelRect>{{1, 4, 1, 2}, {3, 10, 1, 1}, {9, 10, 1, 1}}));
}

ocr::OcrWord word(const char* t, std::uint32_t x, std::uint32_t y) { return {t, x, y, 40, 20, 1, 0}; }

TEST(IconMarkers, PlacesInTheLines) {
  const std::vector<std::vector<ocr::OcrWord>> lines{
      {word("one", 10, 100), word("two", 100, 100)}, {word("three", 10, 140), word("four", 100, 140)},
      {word("five", 10, 200)}};
  EXPECT_EQ(chat::insert_icon_markers(lines, {}, 5, 5), lines);
  // Icons in frame pixels; the lines are 1000, 2000 away.
  const auto out = chat::insert_icon_markers(
      lines, {{1060, 2140, 20, 20}, {1010, 2300, 20, 20}, {1010, 2170, 20, 20}}, 1000, 2000);
  ASSERT_EQ(out.size(), 5u);
  ASSERT_EQ(out[1].size(), 3u);  // level with the second line, between its words
  EXPECT_EQ(out[1][1], (ocr::OcrWord{"\u27E6" "1" "\u27E7", 60, 140, 20, 20, 0, 0}));
  ASSERT_EQ(out[2].size(), 1u);  // between the second and third lines (centre 180: 16 below, 20 above)
  EXPECT_EQ(out[2][0].text, "\u27E6" "3" "\u27E7");
  EXPECT_EQ(out[3][0].text, "five");
  ASSERT_EQ(out[4].size(), 1u);  // below all
  EXPECT_EQ(out[4][0], (ocr::OcrWord{"\u27E6" "2" "\u27E7", 10, 300, 20, 20, 0, 0}));
  // Within 4 pixels of a line's extent counts as in it; a word-less line takes icons above row 5.
  const auto near = chat::insert_icon_markers(lines, {{200, 114, 10, 10}}, 0, 0);  // centre 119, line ends 120
  EXPECT_EQ(near[0].back().text, "\u27E6" "1" "\u27E7");
  const std::vector<std::vector<ocr::OcrWord>> bare{{}, {word("a", 0, 50)}};
  EXPECT_EQ(chat::insert_icon_markers(bare, {{0, 0, 8, 8}}, 0, 0)[0].size(), 1u);  // centre 4
  const auto own = chat::insert_icon_markers(bare, {{0, 2, 8, 8}}, 0, 0);           // centre 6
  ASSERT_EQ(own.size(), 3u);  // a line of its own before "a"
  EXPECT_TRUE(own[0].empty());
  EXPECT_EQ(own[1][0].text, "\u27E6" "1" "\u27E7");
  EXPECT_EQ(chat::merge_boxes(lines, {{0, 0, 1, 1}}, 0, 0).size(), 4u);
}

TEST(ChatIcons, NotoEmojiOnAWhitePanelInRowOrder) {
  phone_scene::Canvas panel(600, 160, {255, 255, 255});
  text_render::Font font(text_render::dejavu("DejaVuSans.ttf"));
  const char32_t row1[] = {U'\U0001F600', U'\U0001F525', U'\U0001F697'};
  const char32_t row2[] = {U'\U0001F44D', U'\U0001F389'};
  std::vector<phone_scene::Box> truth;
  int x = 10;
  x += font.measure("Meet me", 22) + 20;
  font.draw(panel, "Meet me", 10, 40, 22, {30, 30, 36});
  for (char32_t e : row1) {
    truth.push_back(*phone_scene::draw_emoji(panel, e, x, 20, 24));
    x += 60;
  }
  font.draw(panel, "at the docks", 10, 110, 22, {30, 30, 36});
  x = 10 + font.measure("at the docks", 22) + 20;
  for (char32_t e : row2) {
    truth.push_back(*phone_scene::draw_emoji(panel, e, x, 90, 24));
    x += 60;
  }
  const auto icons = chat::find_icons(panel.rgba.data(), panel.rgba.size(), panel.width, panel.height,
                                      {0, 0, panel.width, panel.height}, kWhite, {30, 30, 36}, 22);
  ASSERT_EQ(icons.size(), truth.size());
  for (std::size_t i = 0; i < icons.size(); ++i) {
    // The ink of each emoji, inside its drawn cell.
    const auto& t = truth[i];
    const auto& f = icons[i];
    EXPECT_GE(int(f.x), t.x - 1) << i;
    EXPECT_GE(int(f.y), t.y - 1) << i;
    EXPECT_LE(int(f.x + f.w), t.x + t.w + 1) << i;
    EXPECT_LE(int(f.y + f.h), t.y + t.h + 1) << i;
    EXPECT_GE(f.w * f.h * 10, std::uint32_t(t.w * t.h * 4)) << i;
  }
}

}  // namespace

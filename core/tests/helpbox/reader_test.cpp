/*
 * Paints plain grey frames in memory and runs the steps of the help box reader on them one at a
 * time, with no recogniser: word boxes are written by hand. The steps follow the path of a real
 * reading, from the probe for the dark panel through its borders, the icons between words and the
 * repair of words lying over icons to the numbered icon marks. Lengths are those of a 1080-line
 * frame; the probe is also tried with them doubled. The tests share helpers but no state, so their
 * order does not matter.
 */
#include "helpbox/reader.h"

#include <gtest/gtest.h>

#include "chat/icon_marks.h"

namespace {

using helpbox::Frame;
using helpbox::PxRect;

// A frame filled with one colour, with helpers to paint rectangles.
struct Canvas {
  std::uint32_t w, h;
  std::vector<std::uint8_t> px;
  // The buffer starts as zeros, so the fill also makes every pixel opaque.
  Canvas(std::uint32_t width, std::uint32_t height, std::uint8_t grey) : w(width), h(height), px(width * height * 4) {
    fill(0, 0, w, h, grey, grey, grey);
  }
  void fill(std::uint32_t x, std::uint32_t y, std::uint32_t fw, std::uint32_t fh, std::uint8_t r, std::uint8_t g,
            std::uint8_t b) {
    // Rows and columns past the frame are cut off here, so a rectangle may overhang the right or
    // bottom border without writing outside the buffer.
    for (std::uint32_t yy = y; yy < y + fh && yy < h; ++yy) {
      for (std::uint32_t xx = x; xx < x + fw && xx < w; ++xx) {
        std::uint8_t* p = &px[(yy * w + xx) * 4];
        p[0] = r, p[1] = g, p[2] = b, p[3] = 255;
      }
    }
  }
  Frame frame() const { return Frame{px, w, h}; }
};

ocr::OcrWord word(std::string text, std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h) {
  ocr::OcrWord o;
  o.text = std::move(text);
  o.x = x, o.y = y, o.w = w, o.h = h;
  return o;
}

// A dark panel at the box's place with bright text strokes across its sampled band.
Canvas panel_frame(std::uint32_t height) {
  const std::uint32_t width = height * 16 / 9;
  Canvas c(width, height, 120);
  const double s = height / 1080.0;
  c.fill(32 * s, 288 * s, 445 * s, 200 * s, 20, 20, 20);
  // Eight strokes, 6 wide and 30 apart, at columns 50, 80 and so on to 260; at 2160 lines they are
  // 12 wide and start at 100.
  for (std::uint32_t i = 0; i < 8; ++i) c.fill((50 + 30 * i) * s, 300 * s, 6 * s, 20 * s, 240, 240, 240);
  return c;
}

TEST(HelpBoxProbe, FindsTheDarkPanelWithTextAtBothHeights) {
  for (std::uint32_t height : {1080u, 2160u}) {
    const Canvas c = panel_frame(height);
    const auto region = helpbox::probe_box(c.frame());
    ASSERT_TRUE(region) << height;
    const std::uint32_t k = height / 1080;
    // The region's height is a fixed share of the frame, 324 at 1080 lines and 648 at 2160, not
    // the 200 or 400 rows painted dark.
    EXPECT_EQ(*region, (PxRect{32 * k, 288 * k, 445 * k, static_cast<std::uint32_t>(0.3 * height)}));
  }
}

TEST(HelpBoxProbe, RejectsBrightGroundsBlankPanelsAndSmallFrames) {
  Canvas bright(1920, 1080, 200);
  EXPECT_FALSE(helpbox::probe_box(bright.frame()));
  // Dark enough, but without strokes: darkness alone must not count as a help box.
  Canvas blank(1920, 1080, 120);
  blank.fill(32, 288, 445, 200, 20, 20, 20);
  EXPECT_FALSE(helpbox::probe_box(blank.frame()));
  // 32 + 445 must lie below the width.
  Canvas narrow(477, 1080, 20);
  narrow.fill(50, 300, 300, 20, 240, 240, 240);
  EXPECT_FALSE(helpbox::probe_box(narrow.frame()));
  Canvas wide_enough(478, 1080, 20);
  wide_enough.fill(50, 300, 300, 20, 240, 240, 240);
  // Cuts 5 dark columns out of every 10, so the solid bar becomes strokes at 55 to 59, 65 to 69
  // and so on.
  for (std::uint32_t x = 50; x < 350; x += 10) wide_enough.fill(x, 300, 5, 20, 20, 20, 20);
  EXPECT_TRUE(helpbox::probe_box(wide_enough.frame()));
}

TEST(HelpBoxEdges, FindsBordersAndSteps) {
  Canvas c(800, 1080, 20);
  c.fill(400, 0, 400, 1080, 120, 120, 120);  // a lighter ground right of column 400
  const auto right = helpbox::find_right_edge(c.frame(), 300, 500, 300, 340);
  ASSERT_TRUE(right);
  // The edge is the last dark column, not the first light one; the bottom edge below follows the
  // same rule with row 419.
  EXPECT_EQ(*right, 399u);
  EXPECT_FALSE(helpbox::find_right_edge(c.frame(), 300, 500, 300, 305));  // under 6 rows

  Canvas d(800, 1080, 20);
  d.fill(0, 420, 800, 660, 120, 120, 120);
  const auto bottom = helpbox::find_bottom_edge(d.frame(), 32, 400, 477);
  ASSERT_TRUE(bottom);
  EXPECT_EQ(*bottom, 419u);
  EXPECT_FALSE(helpbox::find_bottom_edge(d.frame(), 32, 400, 44));  // under 6 columns

  // The differences are 33, 0, -13 and 50. Only the positive ones stay, and 50 is counted from the
  // 320 just before it, not from the highest value so far.
  EXPECT_EQ(helpbox::rising_steps({300, 333, 333, 320, 370}), (std::vector<std::uint32_t>{33, 50}));
}

TEST(HelpBoxEdges, OtherPanelWithBrightLeftStripRejects) {
  Canvas c(1920, 1080, 20);
  EXPECT_FALSE(helpbox::looks_like_other_panel(c.frame(), 400));
  c.fill(36, 291, 4, 100, 250, 250, 250);
  EXPECT_TRUE(helpbox::looks_like_other_panel(c.frame(), 400));
}

TEST(HelpBoxIcons, FindsAnIconBetweenWordsAndTightensIt) {
  Canvas c(1920, 1080, 20);
  // Text strokes of two words and a filled icon between them.
  for (std::uint32_t x = 40; x < 80; x += 6) c.fill(x, 302, 2, 18, 240, 240, 240);
  c.fill(100, 298, 22, 24, 200, 60, 60);
  for (std::uint32_t x = 140; x < 180; x += 6) c.fill(x, 302, 2, 18, 240, 240, 240);
  const std::vector<ocr::OcrWord> line{word("Press", 40, 300, 40, 22), word("jump", 140, 300, 40, 22)};
  const auto icons = helpbox::line_icons(c.frame(), line, 36, 400);
  ASSERT_EQ(icons.size(), 1u);
  EXPECT_EQ(icons[0].x, 100u);
  const PxRect t = helpbox::tighten_icon(c.frame(), icons[0]);
  // The painted icon covers columns 100 to 121 and rows 298 to 321; the tightened rectangle keeps
  // one pixel of margin on each side, hence 22 + 2 by 24 + 2.
  EXPECT_EQ(t, (PxRect{99, 297, 24, 26}));
}

TEST(HelpBoxIcons, LineBelowTheFrameHasNoIcons) {
  // The frame ends at row 400 and the word starts at 500, so there are no rows to sample. The
  // bright ground would look like something drawn if any were.
  Canvas c(640, 400, 240);
  const std::vector<ocr::OcrWord> line{word("Press", 40, 500, 40, 22)};
  EXPECT_TRUE(helpbox::line_icons(c.frame(), line, 0, 600).empty());
}

// The icon is 20 wide, from column 100 to 119. Against "Xto", 40 wide, that is half and the word
// is split; against "Ab", 33 wide, 60 % is 19.8, so the icon just covers enough for the word to
// go.
TEST(HelpBoxRepair, SplitsDropsAndKeepsWordsOverIcons) {
  const std::vector<PxRect> icons{{100, 300, 20, 22}};
  // An icon at the word's left edge, narrower than 60 % of it: split before the listed word.
  auto out = helpbox::repair_words({word("Xto", 100, 300, 40, 22)}, icons);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].text, "X");
  // The part before the icon runs from the word's left edge to the icon's, both at 100, so it has
  // no width. The rest starts at 100 + 20 and keeps 140 - 120 = 20.
  EXPECT_EQ(out[0].w, 0u);
  EXPECT_EQ(out[1].text, "to");
  EXPECT_EQ(out[1].x, 120u);
  EXPECT_EQ(out[1].w, 20u);
  // The icon covers 60 % of the word: the recogniser read the icon itself.
  EXPECT_TRUE(helpbox::repair_words({word("Ab", 95, 300, 33, 22)}, icons).empty());
  // Fewer than 2 letters or digits.
  EXPECT_TRUE(helpbox::repair_words({word("-X-", 90, 300, 60, 22)}, icons).empty());
  // An icon of another line (another top) leaves the word alone.
  auto other = helpbox::repair_words({word("Xto", 100, 340, 40, 22)}, icons);
  ASSERT_EQ(other.size(), 1u);
  EXPECT_EQ(other[0].text, "Xto");
}

TEST(HelpBoxMarks, IconsGoBeforeTheNextWordOrIntoALineOfTheirOwn) {
  std::vector<std::vector<ocr::OcrWord>> lines{{word("Press", 40, 300, 40, 22), word("jump", 140, 300, 40, 22)},
                                               {word("Look", 40, 400, 40, 22)}};
  // The first icon shares the upper line and lies left of "jump". The second, rows 350 to 369,
  // falls between the lines at 300 and 400. Marks are numbered from 1 in the order of the icon
  // list.
  const auto out = chat::insert_icon_markers(lines, {{100, 298, 22, 24}, {40, 350, 20, 20}}, 0, 0);
  ASSERT_EQ(out.size(), 3u);
  ASSERT_EQ(out[0].size(), 3u);
  EXPECT_EQ(out[0][1].text, "\u27E6" "1" "\u27E7");
  ASSERT_EQ(out[1].size(), 1u);
  EXPECT_EQ(out[1][0].text, "\u27E6" "2" "\u27E7");
  EXPECT_EQ(out[2][0].text, "Look");
}

}  // namespace

// Reading a block with its icons: icon-like words, rows, icon pictures and the marks in the text.
#include <gtest/gtest.h>

#include "game_icons/icons.h"
#include "helpers.h"
#include "ocr/block_icons.h"

namespace {

using namespace icon_test;

const std::string kOpen = "\u27e6", kClose = "\u27e7";
std::string mark(int n) { return kOpen + std::to_string(n) + kClose; }

ocr::OcrWord word(std::string text, std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h,
                  std::uint32_t line = 0) {
  return {std::move(text), x, y, w, h, line, 0};
}

std::string builtin_url(const std::string& name) { return game_icons::builtin_icons().at(name).url; }

TEST(BlockReader, NoWords) {
  const auto pic = panel(50, 50, {0, 0, 0});
  const auto read = ocr::read_block_with_icons(pic, {});
  EXPECT_EQ(read.text, "");
  EXPECT_TRUE(read.icons.empty());
  EXPECT_FALSE(read.rect);
  EXPECT_FALSE(ocr::read_block_opt(&pic, {}));
  EXPECT_FALSE(ocr::read_block_opt(nullptr, {word("Hello", 1, 1, 30, 10)}));
  EXPECT_EQ(ocr::read_block_opt(&pic, {word("Hello", 1, 1, 30, 10)}), (ocr::PixelRect{1, 1, 30, 10}));
}

// Which words stand for icons, on a plain panel where no icon gets a picture (so an icon item leaves no text).
TEST(BlockReader, IconLikeWords) {
  struct Case {
    const char* text;
    std::uint32_t w, h;  // the word's box; the other words are 16 high
    bool icon;
  };
  const Case cases[] = {
      {"R2", 30, 16, true},   {"LB", 30, 16, true},   {"RT", 30, 16, true},    {"L|", 20, 16, true},
      {"Rl", 20, 16, true},   {"R4", 22, 22, false},  {"ZR", 22, 22, false},   {"R2:", 22, 22, false},
      {"XOX", 22, 22, false}, {"X", 21, 21, true},    {"X", 16, 16, false},    {"x", 21, 21, true},
      {"?", 20, 20, true},    {"@", 17, 17, false},   {"a", 21, 21, false},    {"X", 60, 21, false},
  };
  const auto pic = panel(400, 60, {50, 50, 60});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::vector<ocr::OcrWord> words = {word("Press", 10, 20, 60, 16), word(c.text, 80, 18, c.w, c.h),
                                             word("to", 90 + c.w, 20, 20, 16), word("skip", 120 + c.w, 20, 40, 16)};
    EXPECT_EQ(ocr::is_icon_like_word(words[1], pic, 16.0), c.icon);
    const auto read = ocr::read_block_with_icons(pic, words);
    EXPECT_EQ(read.text, c.icon ? "Press to skip" : "Press " + std::string(c.text) + " to skip");
    EXPECT_TRUE(read.icons.empty());
    EXPECT_EQ(read.rect, (ocr::PixelRect{10, 18, 150 + c.w, std::max(36u, 18 + c.h) - 18}));
  }
}

TEST(BlockReader, DenseBrightSquareAroundAShortWordIsAnIcon) {
  auto pic = panel(300, 60, {40, 40, 40});
  fill(pic, 100, 18, 18, 18, {240, 240, 240});  // a square plate the recogniser read as "o"
  const ocr::OcrWord o = word("o", 102, 20, 14, 14);
  EXPECT_TRUE(ocr::is_icon_like_word(o, pic, 16.0));
  EXPECT_FALSE(ocr::is_icon_like_word(o, pic, 31.0));  // plate lower than 0.6 x mh
  // Thin text strokes do not fill their box.
  auto text = panel(300, 60, {40, 40, 40});
  const auto words = draw_words(text, "no", 100, 40, 24, {240, 240, 240});
  EXPECT_FALSE(ocr::is_icon_like_word(words[0], text, 16.0));
}

TEST(BlockReader, TallButtonWordBecomesItsBuiltInPicture) {
  auto pic = panel(400, 80, {30, 32, 40});
  // Capitals only, so the words' ink boxes are all as high as the capitals (mh 22).
  auto words = draw_words(pic, "PRESS", 20, 50, 30, {240, 240, 240});
  const int after = static_cast<int>(words[0].x + words[0].w);
  const auto rest = draw_words(pic, "TO SKIP", after + 60, 50, 30, {240, 240, 240});
  // The button sits between the words, 1.3 times as tall as the capitals; the recogniser read it as "X".
  const Box b = paste(pic, "X", after + 16, 25, 29.0 / 33.0);
  words.push_back(word("X", b.x, b.y, b.w, b.h));
  words.insert(words.end(), rest.begin(), rest.end());
  const auto read = ocr::read_block_with_icons(pic, words);
  EXPECT_EQ(read.text, "PRESS " + mark(1) + " TO SKIP");
  ASSERT_EQ(read.icons.size(), 1u);
  const double mh = ocr::median_height(words);
  char ratio[16];
  std::snprintf(ratio, sizeof ratio, "%.3f", (b.h + 4.0) / mh);
  EXPECT_EQ(read.icons[0], std::string(ratio) + "|" + builtin_url("X"));
}

TEST(BlockReader, SizeRatioOfTheEntry) {
  // Words 16 high (mh 16) and a button 20 high read as "R1": the entry starts with (20 + 4) / 16.
  auto pic = panel(300, 60, {30, 30, 30});
  const Box b = paste(pic, "R1", 80, 18, 20.0 / 27.0);
  ASSERT_EQ(b.h, 20u);
  const std::vector<ocr::OcrWord> words = {word("Hold", 10, 20, 50, 16), word("R1", b.x, b.y, b.w, b.h),
                                           word("now", 120, 20, 40, 16)};
  const auto read = ocr::read_block_with_icons(pic, words);
  EXPECT_EQ(read.text, "Hold " + mark(1) + " now");
  ASSERT_EQ(read.icons.size(), 1u);
  EXPECT_EQ(read.icons[0], "1.500|" + builtin_url("R1"));
}

TEST(BlockReader, MarksAreNumberedWithoutGaps) {
  auto pic = panel(400, 60, {30, 30, 30});
  const Box a = paste(pic, "L1", 60, 18, 20.0 / 27.0);
  const Box c = paste(pic, "R2", 220, 16, 20.0 / 33.0);
  const std::vector<ocr::OcrWord> words = {
      word("Use", 10, 20, 40, 16), word("L1", a.x, a.y, a.w, a.h), word("and", 100, 20, 40, 16),
      word("LT", 150, 20, 24, 16),  // a label on the plain panel: an icon item without a picture
      word("or", 185, 20, 20, 16), word("R2", c.x, c.y, c.w, c.h)};
  const auto read = ocr::read_block_with_icons(pic, words);
  EXPECT_EQ(read.text, "Use " + mark(1) + " and or " + mark(2));
  ASSERT_EQ(read.icons.size(), 2u);
  EXPECT_NE(read.icons[0].find("|" + builtin_url("L1")), std::string::npos);
  EXPECT_NE(read.icons[1].find("|" + builtin_url("R2")), std::string::npos);
}

TEST(BlockReader, LinesAtOneHeightWithoutOverlapFormOneRow) {
  const auto pic = panel(400, 80, {30, 30, 30});
  // mh 20: middles 8 apart (0.4 x mh), the right-hand column has the lower line number.
  const std::vector<ocr::OcrWord> side_by_side = {word("world", 200, 28, 60, 20, 0), word("Hello", 20, 20, 60, 20, 1)};
  EXPECT_EQ(ocr::read_block_with_icons(pic, side_by_side).text, "Hello world");
  // Overlapping sideways: two rows, the upper one first.
  const std::vector<ocr::OcrWord> overlapping = {word("world", 50, 28, 60, 20, 0), word("Hello", 20, 20, 60, 20, 1)};
  EXPECT_EQ(ocr::read_block_with_icons(pic, overlapping).text, "Hello world");
  const std::vector<ocr::OcrWord> below = {word("first", 20, 20, 60, 20, 1), word("second", 20, 28, 60, 20, 0)};
  EXPECT_EQ(ocr::read_block_with_icons(pic, below).text, "first second");
  // 10 apart (0.5 x mh): separate rows even without overlap, read by their middles.
  const std::vector<ocr::OcrWord> apart = {word("world", 200, 20, 60, 20, 0), word("Hello", 20, 30, 60, 20, 1)};
  EXPECT_EQ(ocr::read_block_with_icons(pic, apart).text, "world Hello");
}

TEST(BlockReader, TextGoesThroughTheContractionRepair) {
  const auto pic = panel(300, 40, {30, 30, 30});
  const std::vector<ocr::OcrWord> words = {word("I", 10, 10, 6, 16), word("dont", 22, 10, 40, 16),
                                           word("know", 70, 10, 40, 16)};
  EXPECT_EQ(ocr::read_block_with_icons(pic, words).text, "I don't know");
}

// A game's own icon (not a built-in button) after the last word: found by the blob search, cut by brightness with
// the block's threshold; the rectangle reaches over it.
TEST(BlockReader, OwnIconIsCutFromTheFrame) {
  auto pic = panel(400, 80, {40, 44, 60});
  const auto words = draw_words(pic, "Open the map", 20, 50, 30, {240, 240, 240});
  const int x0 = static_cast<int>(words.back().x + words.back().w) + 25;
  // A light rounded plate with a dark arrow pointing right.
  fill(pic, x0, 28, 22, 22, {250, 250, 250});
  for (int k = 0; k < 2; ++k) {
    set(pic, x0 + k, 28, {40, 44, 60});
    set(pic, x0 + 21 - k, 28, {40, 44, 60});
    set(pic, x0 + k, 49, {40, 44, 60});
    set(pic, x0 + 21 - k, 49, {40, 44, 60});
  }
  for (int i = 0; i < 8; ++i) fill(pic, x0 + 7 + i, 32 + i, 2, 14 - 2 * i, {20, 20, 20});
  const auto read = ocr::read_block_with_icons(pic, words);
  EXPECT_EQ(read.text, "Open the map " + mark(1));
  ASSERT_EQ(read.icons.size(), 1u);
  const auto bar = read.icons[0].find('|');
  ASSERT_NE(bar, std::string::npos);
  const auto icon = data_url_picture(read.icons[0].substr(bar + 1));
  ASSERT_EQ(icon.width, 26u);  // the 22 x 22 plate grown by 2 on each side
  ASSERT_EQ(icon.height, 26u);
  auto alpha = [&](std::uint32_t x, std::uint32_t y) { return int(icon.rgba[(y * icon.width + x) * 4 + 3]); };
  for (std::uint32_t x = 0; x < 26; ++x) EXPECT_EQ(alpha(x, 0), 0);  // panel row
  // A full plate row: 110 at the grown margin's inner pixel, opaque across the plate including the arrow.
  std::vector<int> row, want(26, 0);
  for (std::uint32_t x = 0; x < 26; ++x) row.push_back(alpha(x, 12));
  want[1] = want[24] = 110;
  for (int x = 2; x < 24; ++x) want[x] = 255;
  EXPECT_EQ(row, want);
  ASSERT_TRUE(read.rect);
  EXPECT_EQ(read.rect->x + read.rect->w, static_cast<std::uint32_t>(x0 + 22));
}

TEST(BlockReader, IconInAGapIsCutByColour) {
  // Dark glyph on a light panel between two words 2 x mh apart: no bright blob, but the gap box has contrast.
  auto pic = panel(300, 60, {200, 200, 200});
  const std::vector<ocr::OcrWord> words = {word("Press", 10, 20, 60, 20), word("now", 110, 20, 40, 20)};
  fill(pic, 84, 24, 12, 12, {20, 20, 90});
  const auto read = ocr::read_block_with_icons(pic, words);
  EXPECT_EQ(read.text, "Press " + mark(1) + " now");
  ASSERT_EQ(read.icons.size(), 1u);
  // s = floor(1.1 x 20) = 22 at x = 70 + (40 - 22) / 2 = 79, y = floor(30 - 11) = 19; ratio (22 + 4) / 20.
  EXPECT_EQ(read.icons[0].substr(0, 6), "1.300|");
  const auto icon = data_url_picture(read.icons[0].substr(6));
  EXPECT_EQ(icon.width, 22u);
  EXPECT_EQ(icon.height, 22u);
  auto alpha = [&](std::uint32_t x, std::uint32_t y) { return int(icon.rgba[(y * icon.width + x) * 4 + 3]); };
  EXPECT_EQ(alpha(0, 10), 0);
  EXPECT_EQ(alpha(4, 10), 110);
  EXPECT_EQ(alpha(5, 10), 255);
  EXPECT_EQ(alpha(16, 10), 255);
  EXPECT_EQ(alpha(17, 10), 110);
  EXPECT_EQ(alpha(10, 2), 0);
}

// Word boxes from a recogniser can lie partly or wholly outside the picture, or near the end of the 32-bit range:
// nothing is read outside the picture and no sum wraps.
TEST(BlockReader, BoxesOutsideThePictureAndAtTheEndOfTheRange) {
  auto pic = panel(120, 40, {30, 30, 30});
  fill(pic, 100, 10, 20, 20, {250, 250, 250});
  const std::uint32_t far = 4294967290u;
  const std::vector<ocr::OcrWord> words = {word("edge", 100, 10, 40, 20), word("R1", far, 10, 10, 20),
                                           word("below", 10, far, 30, 10), word("X", 110, 30, 25, 25)};
  const auto read = ocr::read_block_with_icons(pic, words);
  ASSERT_TRUE(read.rect);
  EXPECT_EQ(read.rect->x, 10u);
  EXPECT_EQ(read.rect->y, 10u);
  // The far words end at 2^32 + 4, beyond the 32-bit range; the rectangle is measured in 64 bits.
  EXPECT_EQ(read.rect->w, far);  // (far + 10) - 10
  EXPECT_EQ(read.rect->h, far);
  EXPECT_NE(read.text.find("edge"), std::string::npos);
}

}  // namespace

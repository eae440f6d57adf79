// Blocks of words by the centred column, by an anchor, and by the game's text box.
#include <gtest/gtest.h>

#include "helpers.h"
#include "ocr/blocks.h"

namespace {

using namespace icon_test;
using ocr::OcrWord;
using ocr::PixelRect;

OcrWord word(std::string text, std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h,
             std::uint32_t line = 0) {
  return {std::move(text), x, y, w, h, line, 0};
}

std::vector<std::string> texts(const std::vector<OcrWord>& words) {
  std::vector<std::string> out;
  for (const auto& w : words) out.push_back(w.text);
  return out;
}

TEST(WordBounds, EmptyAndSome) {
  const std::vector<OcrWord> words = {word("a", 10, 20, 5, 6), word("b", 4, 30, 20, 2), word("c", 50, 1, 1, 1)};
  EXPECT_EQ(ocr::word_bounds(words, {}), (ocr::WordBounds{0, 0, 0, 0}));
  EXPECT_EQ(ocr::word_bounds(words, {0, 1}), (ocr::WordBounds{4, 24, 20, 32}));
}

TEST(CentredColumn, GapFollowsTheMedianHeight) {
  // A word a little left of the middle and a wide word to its right: joined, the column is off centre (nothing);
  // apart, the wide block is dropped and the first word alone is centred.
  struct Case {
    std::uint32_t h;
    std::uint32_t b_x;
    std::vector<std::string> want;
  };
  const Case cases[] = {{5, 524, {}}, {5, 525, {"a"}}, {10, 530, {}}, {10, 531, {"a"}}};
  for (const auto& c : cases) {
    const std::vector<OcrWord> words = {word("a", 440, 10, 60, c.h), word("b", c.b_x, 10, 140, c.h)};
    EXPECT_EQ(texts(ocr::group_words_into_blocks(words, 0, 1000)), c.want) << c.h << " " << c.b_x;
  }
}

TEST(CentredColumn, Examples) {
  // Two columns at 20 % and 80 % of the frame: both outside the central half.
  EXPECT_TRUE(ocr::group_words_into_blocks({word("left", 180, 10, 40, 10), word("right", 780, 10, 40, 10)}, 0, 1000)
                  .empty());
  // A subtitle from 350 to 650 and a stray column from 700 to 740: off centre by 0.045, the stray column goes.
  std::vector<OcrWord> words;
  for (std::uint32_t x = 350; x < 650; x += 60) words.push_back(word("w" + std::to_string(x), x, 10, 50, 10));
  words.back().w = 40;  // the last one ends at 650
  words.insert(words.begin() + 2, word("stray", 700, 30, 40, 10));
  const auto column = ocr::group_words_into_blocks(words, 0, 1000);
  EXPECT_EQ(texts(column), (std::vector<std::string>{"w350", "w410", "w470", "w530", "w590"}));
  // The area's left edge counts: the same words in an area starting at 200 are off centre.
  EXPECT_TRUE(ocr::group_words_into_blocks(words, 200, 1000).empty());
  EXPECT_TRUE(ocr::group_words_into_blocks(words, 0, 0).empty());
  EXPECT_TRUE(ocr::group_words_into_blocks({}, 0, 1000).empty());
  // One block that is not centred.
  EXPECT_TRUE(ocr::group_words_into_blocks({word("x", 100, 10, 50, 10)}, 0, 1000).empty());
}

TEST(PickBlockNear, StartRowNearTheAnchor) {
  // Words 10 high: line unit 10.
  const std::vector<OcrWord> words = {word("Help", 105, 55, 40, 10), word("text", 150, 55, 40, 10)};
  const auto block = ocr::pick_block_near(words, 100, 50, 200);
  ASSERT_TRUE(block);
  EXPECT_EQ(texts(block->words), (std::vector<std::string>{"Help", "text"}));
  // x = ax, y = ay, w = min(aw, R + f - ax), h = B + floor(9f / 20) - ay.
  EXPECT_EQ(block->rect, (PixelRect{100, 50, 190 + 10 - 100, 65 + 4 - 50}));
  // The block's left edge 3f + 1 right of the anchor: nothing.
  EXPECT_FALSE(ocr::pick_block_near({word("far", 131, 55, 40, 10)}, 100, 50, 200));
  EXPECT_TRUE(ocr::pick_block_near({word("near", 130, 55, 40, 10)}, 100, 50, 200));
  // Top above the anchor, or more than 2f below it.
  EXPECT_FALSE(ocr::pick_block_near({word("up", 105, 49, 40, 10)}, 100, 50, 200));
  EXPECT_FALSE(ocr::pick_block_near({word("down", 105, 71, 40, 10)}, 100, 50, 200));
  EXPECT_FALSE(ocr::pick_block_near({}, 100, 50, 200));
}

TEST(PickBlockNear, ExtendsOverCloseRowsThatFit) {
  const std::vector<OcrWord> words = {
      word("one", 105, 50, 40, 10),  word("two", 150, 51, 40, 10),  // row 0, centre 55 (56 joins: within f / 2)
      word("three", 105, 70, 80, 10),                                // row 1, 20 below: 2f
      word("four", 110, 85, 60, 10),                                 // row 2, 15 below
      word("five", 105, 106, 60, 10),                                // 21 below: more than 2f
  };
  const auto block = ocr::pick_block_near(words, 100, 50, 200);
  ASSERT_TRUE(block);
  EXPECT_EQ(texts(block->words), (std::vector<std::string>{"one", "two", "three", "four"}));
  EXPECT_EQ(block->words[1].line, 0u);
  EXPECT_EQ(block->words[2].line, 1u);
  EXPECT_EQ(block->words[3].line, 2u);
  EXPECT_EQ(block->rect, (PixelRect{100, 50, 100, 95 + 4 - 50}));

  // A row sticking out more than f past the anchor width ends the block.
  auto wide = words;
  wide[2].w = 206;  // right edge 311 > 100 + 200 + 10
  const auto short_block = ocr::pick_block_near(wide, 100, 50, 200);
  ASSERT_TRUE(short_block);
  EXPECT_EQ(texts(short_block->words), (std::vector<std::string>{"one", "two"}));
  // Rows closer than f are no next line either.
  auto close = words;
  close[2].y = 59;  // centre 64: 9 below the first row
  EXPECT_EQ(texts(ocr::pick_block_near(close, 100, 50, 200)->words), (std::vector<std::string>{"one", "two"}));
}

// A panel (brightness 120) from (50, 40) to (300, 100) on a dark picture.
ocr::RgbaPicture box_picture() {
  auto pic = panel(400, 240, {30, 30, 30});
  fill(pic, 50, 40, 250, 60, {120, 120, 125});
  return pic;
}

TEST(WordsInGameBox, BoxFromTheWords) {
  const auto pic = box_picture();
  // Two lines of words 10 high (R 10) inside the panel, 12 px from its left edge and within 3R of its other sides.
  const std::vector<OcrWord> words = {word("Where", 62, 55, 60, 10), word("are", 130, 55, 40, 10),
                                      word("you", 62, 75, 100, 10), word("now?", 180, 75, 100, 10)};
  const auto got = ocr::words_in_game_box(pic, words, std::nullopt);
  ASSERT_TRUE(got);
  EXPECT_TRUE(got->from_picture);
  EXPECT_EQ(got->box, (PixelRect{50, 40, 250, 60}));
  EXPECT_EQ(texts(got->words), (std::vector<std::string>{"Where", "are", "you", "now?"}));
  EXPECT_FALSE(ocr::words_in_game_box(pic, {}, PixelRect{50, 40, 250, 60}));
}

TEST(WordsInGameBox, RowWithTheMostWordsWhenTheWholeBlockHasNoBox) {
  const auto pic = box_picture();
  // A line in the panel and a stray word far below it: the block over both has no panel at its left side.
  const std::vector<OcrWord> words = {word("Where", 62, 55, 60, 10), word("are", 130, 55, 40, 10),
                                      word("you?", 180, 55, 100, 10), word("stray", 62, 180, 40, 10)};
  const auto got = ocr::words_in_game_box(pic, words, std::nullopt);
  ASSERT_TRUE(got);
  EXPECT_TRUE(got->from_picture);
  // The panel's bottom lies beyond 3R below the row: the bottom falls back to 3/5 of the left margin (12) below it.
  EXPECT_EQ(got->box, (PixelRect{50, 40, 250, 65 + 7 - 40}));
  EXPECT_EQ(texts(got->words), (std::vector<std::string>{"Where", "are", "you?"}));
}

TEST(WordsInGameBox, EarlierBox) {
  const auto pic = box_picture();
  const std::vector<OcrWord> words = {word("Where", 62, 55, 60, 10), word("are", 130, 55, 40, 10),
                                      word("you?", 180, 72, 100, 10), word("later", 62, 160, 50, 10)};
  // Found box within 2R of the earlier one: kept.
  const auto near = ocr::words_in_game_box(pic, words, PixelRect{40, 50, 270, 50});
  ASSERT_TRUE(near);
  EXPECT_TRUE(near->from_picture);
  EXPECT_EQ(near->box, (PixelRect{50, 40, 250, 60}));
  // Found box 3R (30) away in x: the earlier box is fitted to the text below its top.
  const auto fitted = ocr::words_in_game_box(pic, words, PixelRect{80, 45, 230, 30});
  ASSERT_TRUE(fitted);
  EXPECT_FALSE(fitted->from_picture);
  // Centres x in [80, 310): "Where" (92), "are" (150), "you?" (230), and "later" (87), which lies more than 2R below
  // the last one taken.
  EXPECT_EQ(texts(fitted->words), (std::vector<std::string>{"Where", "are", "you?"}));
  EXPECT_EQ(fitted->words[0].line, 0u);
  EXPECT_EQ(fitted->words[2].line, 1u);  // 17 below: more than R / 2
  // The fitted box ends R below the lowest taken word (82 + 10).
  EXPECT_EQ(fitted->box, (PixelRect{80, 45, 230, 92 - 45}));
  // No word below the earlier box's top within 3R: the found candidate, or nothing.
  const auto none_taken = ocr::words_in_game_box(pic, words, PixelRect{80, 120, 230, 30});
  ASSERT_TRUE(none_taken);
  EXPECT_TRUE(none_taken->from_picture);
  const auto plain = panel(400, 240, {30, 30, 30});
  EXPECT_FALSE(ocr::words_in_game_box(plain, words, PixelRect{80, 200, 230, 30}));
}

TEST(WordsInGameBox, FittedBoxTakesTheWordsInsideItsColumns) {
  // No panel in the picture: the earlier box (80, 50, 230 wide) is fitted to the words whose centre lies in its
  // columns [80, 310) and at or below its top.
  const auto plain = panel(400, 240, {30, 30, 30});
  const std::vector<OcrWord> words = {word("left", 70, 60, 20, 10),    // centre x 80: inside
                                      word("right", 300, 60, 20, 10),  // centre x 310: outside
                                      word("above", 150, 40, 20, 10),  // centre y 45: above the top
                                      word("mid", 150, 58, 20, 10)};
  const auto got = ocr::words_in_game_box(plain, words, PixelRect{80, 50, 230, 30});
  ASSERT_TRUE(got);
  EXPECT_FALSE(got->from_picture);
  EXPECT_EQ(texts(got->words), (std::vector<std::string>{"left", "mid"}));  // one line, by x
  EXPECT_EQ(got->box, (PixelRect{80, 50, 230, 70 + 10 - 50}));
  // The first word must lie within 3R of the top.
  EXPECT_FALSE(ocr::words_in_game_box(plain, {word("low", 150, 76, 20, 10)}, PixelRect{80, 50, 230, 30}));
  EXPECT_TRUE(ocr::words_in_game_box(plain, {word("low", 150, 75, 20, 10)}, PixelRect{80, 50, 230, 30}));
}

}  // namespace

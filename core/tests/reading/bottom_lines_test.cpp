// Lines and blocks: the subtitle block at the bottom of an area, its companions for a block a little higher, the
// blocks of a speech-bubble area and the right edge of lines.
#include <gtest/gtest.h>

#include <cmath>

#include "helpers.h"
#include "ocr/bottom_lines.h"

namespace {

using reading_test::concat;
using reading_test::line_words;
using reading_test::texts;
using reading_test::word;

// Texts line by line ("line 0 | line 1"), checking that each line's words run left to right.
std::string by_line(const std::vector<ocr::OcrWord>& words) {
  std::string out;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i != 0) {
      const bool same = words[i].line == words[i - 1].line;
      out += same ? " " : " | ";
      if (same) {
        EXPECT_LE(words[i - 1].x, words[i].x);
      }
    }
    out += words[i].text;
  }
  return out;
}

// Two subtitle lines of 20-pixel words, centres 55 and 80, of about the same width and middle.
std::vector<ocr::OcrWord> subtitle() {
  return concat(line_words("Where have you been", 45, 20, 7, 40), line_words("all this time today?", 70, 20, 3, 30));
}

TEST(BottomLines, TwoLineSubtitleAtTheBottom) {
  const auto words = subtitle();
  const auto lines = ocr::lines_from_words(words, 100.0);
  EXPECT_EQ(by_line(lines), "Where have you been | all this time today?");
  EXPECT_EQ(lines.front().line, 0u);
  EXPECT_EQ(lines.back().line, 1u);
  EXPECT_TRUE(ocr::lines_from_words(words, 200.0).empty());  // 200 - 2 x 20 > 80: the block does not reach down
  EXPECT_TRUE(ocr::lines_from_words({}, 100.0).empty());
  EXPECT_TRUE(ocr::lines_from_words(words, std::nan("")).size() == words.size());  // NaN lets the block through
}

TEST(BottomLines, RowsAndLinesFromCloseCentres) {
  // A word 6 pixels lower than its neighbours (under half the line unit of 20) is on their row; a row about 16 pixels
  // above (under 0.9 x 20) is merged into the same printed line.
  auto words = line_words("Where have you been", 70, 20, 0, 30);
  words[1].y += 6;
  words = concat(words, {word("again", 260, 55, 50, 20, 5)});
  const auto lines = ocr::lines_from_words(words, 100.0);
  ASSERT_EQ(lines.size(), 5u);
  for (const auto& w : lines) EXPECT_EQ(w.line, 0u);
  EXPECT_EQ(texts(lines), "Where have you been again");
}

TEST(BottomLines, WhereTheBlockEnds) {
  struct Case {
    const char* name;
    std::vector<ocr::OcrWord> upper;
    const char* expected;
  };
  const auto low = line_words("all this time today?", 170, 20, 1, 30);  // centre 180, x 30..230
  const std::vector<Case> cases = {
      {"aligned row 2 line units up", line_words("Where have you been", 130, 20, 0, 40),
       "Where have you been | all this time today?"},
      {"row 3 line units up", line_words("Where have you been", 110, 20, 0, 40), "all this time today?"},
      {"short row off to the side", line_words("Yes sir", 140, 20, 0, 400), "all this time today?"},
      {"short row near the middle", line_words("Yes sir", 140, 20, 0, 100), "Yes sir | all this time today?"},
      {"noise row is left out, the block goes on above it",
       concat(line_words("1234 5678", 145, 20, 0, 40), line_words("Where have you been", 125, 20, 2, 40)),
       "Where have you been | all this time today?"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(by_line(ocr::lines_from_words(concat(c.upper, low), 200.0)), c.expected) << c.name;
  }
}

TEST(BottomLines, SpecksBeforeASpeakerLabel) {
  struct Case {
    std::vector<const char*> words;
    const char* expected;
  };
  for (const Case& c : std::vector<Case>{
           {{".", ",", "JOHN:", "Hello", "there"}, "JOHN: Hello there"},
           {{"I", "JOHN:", "Hello", "there"}, "I JOHN: Hello there"},
           {{"x", "ab", "JOHN:", "Hello"}, "x ab JOHN: Hello"},  // "ab" has two letters
           {{".", "Hello", "there", "JOHN:"}, ". Hello there JOHN:"},
           {{".", "Hello", "there"}, ". Hello there"},
       }) {
    std::vector<ocr::OcrWord> words;
    std::uint32_t x = 10;
    for (const char* t : c.words) {
      words.push_back(word(t, x, 70, 40, 20));
      x += 50;
    }
    EXPECT_EQ(texts(ocr::lines_from_words(words, 100.0)), c.expected);
  }
}

TEST(BottomLines, RowHasText) {
  const auto row = [](std::vector<ocr::OcrWord> words) {
    std::vector<std::size_t> idx(words.size());
    for (std::size_t i = 0; i < idx.size(); ++i) idx[i] = i;
    return ocr::row_has_text(words, idx);
  };
  EXPECT_TRUE(row(line_words("Hello there", 0, 20, 0)));
  EXPECT_FALSE(row(line_words("A I", 0, 20, 0)));       // no token with two letters
  EXPECT_FALSE(row(line_words("ab1 x", 0, 20, 0)));     // the token with two letters holds a digit
  EXPECT_FALSE(row(line_words("xkcdqz", 0, 20, 0)));    // not language
  EXPECT_TRUE(row(line_words("(ok) 42", 0, 20, 0)));
  // Words are ordered by x before the text test.
  EXPECT_TRUE(row({word("there", 100, 0, 50, 20), word("Hello", 10, 0, 50, 20)}));
}

TEST(BottomLines, BlockAboveTheLimit) {
  const auto words = subtitle();  // lowest centre 80, f = 20
  EXPECT_TRUE(ocr::lines_above_limit(words, 100.0).empty());  // already at the limit
  EXPECT_EQ(by_line(ocr::lines_above_limit(words, 150.0)), "Where have you been | all this time today?");
  EXPECT_TRUE(ocr::lines_above_limit(words, 200.0).empty());  // more than 4 line units above

  EXPECT_FALSE(ocr::block_near_bottom(words, 100.0));  // e = 80 is not above B = 60
  EXPECT_TRUE(ocr::block_near_bottom(words, 121.0));   // B = 81
  EXPECT_TRUE(ocr::block_near_bottom(words, 172.0));   // B - 2.6 f = 80
  EXPECT_FALSE(ocr::block_near_bottom(words, 172.5));
  EXPECT_FALSE(ocr::block_near_bottom(line_words("1234 5678", 70, 20, 0), 121.0));  // not language
  EXPECT_FALSE(ocr::block_near_bottom({}, 121.0));
}

TEST(BubbleBlocks, GroupWordsByLineIndex) {
  struct Case {
    const char* name;
    std::vector<ocr::OcrWord> words;
    std::vector<std::string> expected;
  };
  // Words 20 high: o = 20, so lines merge while the gap is under 15 and the left edges differ by under 50.
  const std::vector<Case> cases = {
      {"one line", line_words("Hello there my friend", 10, 20, 0), {}},
      {"two close lines are one block", concat(line_words("Hello there", 10, 20, 0), line_words("my friend", 44, 20, 1)),
       {}},
      {"gap of 0.75 o splits", concat(line_words("Hello there", 10, 20, 0), line_words("my friend", 45, 20, 1)),
       {"Hello there", "my friend"}},
      {"left edges 2.5 o apart never merge",
       concat(line_words("Hello there", 10, 20, 0, 10), line_words("my friend", 32, 20, 1, 60)),
       {"Hello there", "my friend"}},
      {"line order by top, not by index",
       concat(line_words("Second line", 80, 20, 0), concat(line_words("First one", 10, 20, 1), line_words("goes on", 32, 20, 2))),
       {"First one goes on", "Second line"}},
      {"a block without text is left out",
       concat(line_words("Hello there", 10, 20, 0), concat(line_words("12 34", 60, 20, 1), line_words("Bye now", 110, 20, 2))),
       {"Hello there", "Bye now"}},
  };
  for (const auto& c : cases) {
    const auto segs = ocr::group_words_by_line_index(c.words);
    std::vector<std::string> got;
    for (const auto& s : segs) {
      got.push_back(s.text);
      EXPECT_EQ(s.brightness, 1.0);
    }
    EXPECT_EQ(got, c.expected) << c.name;
  }
}

TEST(BubbleBlocks, MaxEdge) {
  EXPECT_EQ(ocr::max_edge({}, 17), 17u);
  EXPECT_EQ(ocr::max_edge({{word("a", 10, 0, 5, 5)}, {word("b", 30, 0, 20, 5), word("c", 2, 0, 3, 5)}}, 17), 50u);
  EXPECT_EQ(ocr::max_edge({{word("a", 10, 0, 5, 5)}}, 70), 70u);
}

}  // namespace

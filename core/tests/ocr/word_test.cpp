// The word record's measures, the top line, the area cut and the line grouping of back-end words.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "ocr/lines.h"
#include "ocr/picture.h"
#include "ocr/word.h"

namespace {

using ocr::OcrWord;

OcrWord W(std::string text, std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h) {
  OcrWord o;
  o.text = std::move(text);
  o.x = x;
  o.y = y;
  o.w = w;
  o.h = h;
  return o;
}

std::vector<OcrWord> heights(std::vector<std::uint32_t> hs) {
  std::vector<OcrWord> ws;
  for (auto h : hs) ws.push_back(W("w", 0, 0, 1, h));
  return ws;
}

TEST(WordMeasures, MedianAndLineUnit) {
  EXPECT_EQ(ocr::median_height(heights({})), 0u);
  EXPECT_EQ(ocr::median_height(heights({9, 3})), 9u);  // the upper median
  EXPECT_EQ(ocr::median_height(heights({5, 1, 4, 2, 3})), 3u);
  EXPECT_EQ(ocr::line_unit(heights({5, 5, 5})), 6u);  // below 7 gives 6, not 7
  EXPECT_EQ(ocr::line_unit(heights({7, 7})), 7u);
  EXPECT_EQ(ocr::line_unit(heights({})), 6u);
  // Ten heights 1..10: index min(9, 9) = 9 -> 10. Five heights: index min(4, 4) -> the largest.
  EXPECT_EQ(ocr::line_unit(heights({10, 9, 8, 7, 6, 5, 4, 3, 2, 1})), 10u);
  EXPECT_EQ(ocr::line_unit(heights({8, 30, 8, 8, 8})), 30u);
  // Twenty heights: index 18 of the sorted list.
  std::vector<std::uint32_t> twenty(18, 10);
  twenty.push_back(12);
  twenty.push_back(50);
  EXPECT_EQ(ocr::line_unit(heights(twenty)), 12u);
  EXPECT_DOUBLE_EQ(ocr::word_centre(W("w", 0, 100, 1, 11)), 105.5);
}

TEST(TopLine, UpperLineLeftToRight) {
  EXPECT_TRUE(ocr::top_line_words({}).empty());
  const std::vector<OcrWord> ws = {
      W("lower-b", 300, 60, 40, 20), W("world", 200, 12, 50, 20), W("hello", 100, 10, 50, 20),
      W("lower-a", 100, 60, 40, 20),
      W("sagging", 300, 17, 50, 20),  // centre 27 lies in the anchor's rows 10..30
      W("below", 400, 25, 50, 20),    // centre 35 does not
  };
  const auto top = ocr::top_line_words(ws);
  std::vector<std::string> got;
  for (auto* w : top) got.push_back(w->text);
  EXPECT_EQ(got, (std::vector<std::string>{"hello", "world", "sagging"}));
  EXPECT_EQ(top[0], &ws[2]);  // references into the caller's list
}

TEST(TopLine, FirstOfEqualCentresIsTheAnchor) {
  // Both centres are 20; the first word's span (10..30) decides, so the third (centre 31) is out.
  const std::vector<OcrWord> ws = {W("a", 50, 10, 5, 20), W("b", 10, 19, 5, 2), W("c", 0, 29, 5, 4)};
  const auto top = ocr::top_line_words(ws);
  ASSERT_EQ(top.size(), 2u);
  EXPECT_EQ(top[0]->text, "b");
  EXPECT_EQ(top[1]->text, "a");
}

// A frame whose pixel (x, y) holds (x mod 256, y mod 256, x / 256, 255).
std::vector<std::uint8_t> frame(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> f(static_cast<std::size_t>(w) * h * 4);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      auto* p = &f[(static_cast<std::size_t>(y) * w + x) * 4];
      p[0] = static_cast<std::uint8_t>(x % 256);
      p[1] = static_cast<std::uint8_t>(y % 256);
      p[2] = static_cast<std::uint8_t>(x / 256);
      p[3] = 255;
    }
  }
  return f;
}

TEST(CropArea, Table) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    double x, y, w, h;
    std::optional<std::array<std::uint32_t, 4>> expect;  // x0, y0, width, height
  };
  // Frame 1000 x 128 (eighths of 128 are exact).
  const std::vector<Case> cases = {
      {"far edge clamped to 1", 0.5, 0.0, 0.6, 1.0, std::array<std::uint32_t, 4>{500, 0, 500, 128}},
      {"7 px wide gives none", 0.0, 0.0, 0.007, 1.0, std::nullopt},
      {"8 px wide gives a picture", 0.0, 0.0, 0.008, 1.0, std::array<std::uint32_t, 4>{0, 0, 8, 128}},
      {"7 px high gives none", 0.0, 0.0, 1.0, 7.0 / 128, std::nullopt},
      {"8 px high gives a picture", 0.0, 0.5, 0.1, 8.0 / 128, std::array<std::uint32_t, 4>{0, 64, 100, 8}},
      {"NaN left edge counts as 0", nan, 0.0, 0.25, 0.5, std::array<std::uint32_t, 4>{0, 0, 250, 64}},
      {"NaN width counts as 0", 0.1, 0.0, nan, 1.0, std::nullopt},
      {"negative start clamped", -0.5, -1.0, 0.75, 2.0, std::array<std::uint32_t, 4>{0, 0, 250, 128}},
      {"start past the frame", 1.5, 0.0, 0.5, 1.0, std::nullopt},
      {"infinite size", 0.9, 0.9, inf, inf, std::array<std::uint32_t, 4>{900, 115, 100, 13}},
      {"infinities cancel to NaN", -inf, 0.0, inf, 1.0, std::nullopt},
      {"negative size", 0.5, 0.5, -0.2, 0.3, std::nullopt},
  };
  const auto f = frame(1000, 128);
  for (const auto& c : cases) {
    const auto got = ocr::crop_area(f.data(), f.size(), 1000, 128, c.x, c.y, c.w, c.h);
    ASSERT_EQ(got.has_value(), c.expect.has_value()) << c.name;
    if (!got) continue;
    const auto [x0, y0, w, h] = *c.expect;
    EXPECT_EQ(got->width, w) << c.name;
    EXPECT_EQ(got->height, h) << c.name;
    ASSERT_EQ(got->rgba.size(), static_cast<std::size_t>(w) * h * 4) << c.name;
    // First and last pixel come from the right place.
    EXPECT_EQ(got->rgba[0], x0 % 256) << c.name;
    EXPECT_EQ(got->rgba[1], y0 % 256) << c.name;
    const auto* last = &got->rgba[got->rgba.size() - 4];
    EXPECT_EQ(last[0], (x0 + w - 1) % 256) << c.name;
    EXPECT_EQ(last[1], (y0 + h - 1) % 256) << c.name;
    EXPECT_EQ(last[2], (x0 + w - 1) / 256) << c.name;
  }
}

TEST(CropArea, ShortBufferAndEmptyFrameGiveNone) {
  const auto f = frame(100, 100);
  EXPECT_FALSE(ocr::crop_area(f.data(), f.size() - 1, 100, 100, 0, 0, 1, 1));
  // A size whose byte count overflows 32 bits is not mistaken for a small one.
  EXPECT_FALSE(ocr::crop_area(f.data(), f.size(), 65536, 65536, 0, 0, 1, 1));
  EXPECT_FALSE(ocr::crop_area(f.data(), 0, 0, 0, 0, 0, 1, 1));
  EXPECT_FALSE(ocr::crop_area(nullptr, 0, 10, 10, 0, 0, 1, 1));
  EXPECT_TRUE(ocr::crop_area(f.data(), f.size(), 100, 100, 0, 0, 1, 1));
}

TEST(GroupWordsIntoLines, ByLineIndexThenLeftToRight) {
  EXPECT_TRUE(ocr::group_words_into_lines({}).empty());
  const std::vector<ocr::RecognizedWord> ws = {
      {"world", 60, 12, 40, 10, 2},
      {"Top", 5, 0, 20, 8, 0},
      {"hello", 10, 10, 40, 14, 2},
      {"again", 110, 11, 30, 12, 2},
      {"tie", 10, 30, 5, 9, 2},  // same x as "hello": keeps input order after it
  };
  const auto lines = ocr::group_words_into_lines(ws);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], (ocr::RecognizedLine{"Top", 5, 4, 25, 4, 8}));
  EXPECT_EQ(lines[1].text, "hello tie world again");
  EXPECT_DOUBLE_EQ(lines[1].x0, 10);
  EXPECT_DOUBLE_EQ(lines[1].y0, 17);
  EXPECT_DOUBLE_EQ(lines[1].x1, 140);
  EXPECT_DOUBLE_EQ(lines[1].y1, 17);
  EXPECT_DOUBLE_EQ(lines[1].height, 12);  // heights 9, 10, 12, 14: the upper median
}

}  // namespace

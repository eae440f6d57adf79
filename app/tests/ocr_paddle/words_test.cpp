// The word building of the game pages' reader on injected regions: splitting at spaces, character versus
// proportional boxes, rows, border clamps, blank regions, line records, padding and "not ready".
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "ocr_paddle/order.h"
#include "ocr_paddle/recognizer.h"

using namespace ocr_paddle;
using ocr::RecognizedWord;

namespace {

// A rectangle polygon in padded coordinates from picture coordinates.
Polygon rect(float x, float y, float w, float h) {
  return Polygon{{x + 16, y + 16}, {x + w + 16, y + 16}, {x + w + 16, y + h + 16}, {x + 16, y + h + 16}};
}

TextRegion region(float x, float y, float w, float h, const char* text) {
  TextRegion r;
  r.polygon = rect(x, y, w, h);
  r.text = text;
  return r;
}

// One character box per code point, each `cw` wide, starting at x.
void add_char_boxes(TextRegion& r, float x, float y, float cw, float h, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) r.char_boxes.push_back(rect(x + cw * static_cast<float>(i), y, cw, h));
}

// A pipeline that answers fixed regions and remembers the picture it was given.
class FakePipeline : public Pipeline {
 public:
  std::vector<TextRegion> regions;
  std::string error;
  std::vector<std::uint8_t> seen;
  std::uint32_t seen_w = 0, seen_h = 0;
  PipelineResult run(std::span<const std::uint8_t> rgb, std::uint32_t w, std::uint32_t h) override {
    seen.assign(rgb.begin(), rgb.end());
    seen_w = w;
    seen_h = h;
    return PipelineResult{regions, error};
  }
};

TEST(PaddleWords, TwoSpacesInARowAndProportionalBoxes) {
  // "ab  cd": n = 6 characters, region 0..60 wide: 10 px a character, both spaces counted.
  const auto words = words_from_regions({region(0, 0, 60, 20, "ab  cd")});
  ASSERT_EQ(words.size(), 2u);
  EXPECT_EQ(words[0], (RecognizedWord{"ab", 0, 0, 20, 20, 0}));
  EXPECT_EQ(words[1], (RecognizedWord{"cd", 40, 0, 20, 20, 0}));
}

TEST(PaddleWords, CharacterBoxesGiveWordBoxes) {
  TextRegion r = region(100, 50, 80, 24, "ab cd");
  add_char_boxes(r, 100, 50, 12, 20, 5);
  r.char_boxes[3] = rect(136, 48, 12, 30);  // 'c' taller and higher: y from the first box, h reaches the lower end
  const auto words = words_from_regions({r});
  ASSERT_EQ(words.size(), 2u);
  EXPECT_EQ(words[0], (RecognizedWord{"ab", 100, 50, 24, 20, 0}));
  EXPECT_EQ(words[1], (RecognizedWord{"cd", 136, 48, 24, 30, 0}));
}

TEST(PaddleWords, CharacterBoxesOfTheWrongCountFallBackToProportional) {
  TextRegion r = region(0, 0, 50, 10, "héllo");  // 5 code points, 6 bytes
  add_char_boxes(r, 0, 0, 7, 10, 4);
  const auto words = words_from_regions({r});
  ASSERT_EQ(words.size(), 1u);
  EXPECT_EQ(words[0], (RecognizedWord{"héllo", 0, 0, 50, 10, 0}));
  add_char_boxes(r, 28, 0, 7, 10, 1);  // now 5 boxes, one per code point
  EXPECT_EQ(words_from_regions({r})[0], (RecognizedWord{"héllo", 0, 0, 35, 10, 0}));
}

TEST(PaddleWords, RowsAndLinesSideBySide) {
  // Two lines side by side at one height (given right one first), one line below; the right line's centre lies
  // inside the first row. A line whose centre is exactly on a row's bottom edge starts a new row.
  const auto words = words_from_regions({
      region(300, 10, 50, 20, "right"),
      region(10, 12, 50, 20, "left"),
      region(10, 60, 50, 20, "below"),
      region(400, 10, 50, 40, "edge"),  // centre 30 = bottom of the row that "right" started
  });
  ASSERT_EQ(words.size(), 4u);
  EXPECT_EQ(words[0].text, "left");
  EXPECT_EQ(words[0].line, 0u);
  EXPECT_EQ(words[1].text, "right");
  EXPECT_EQ(words[1].line, 0u);
  EXPECT_EQ(words[2].text, "edge");
  EXPECT_EQ(words[2].line, 1u);
  EXPECT_EQ(words[3].text, "below");
  EXPECT_EQ(words[3].line, 2u);
}

TEST(PaddleWords, BordersBlankRegionsAndMissingText) {
  TextRegion none;
  none.polygon = rect(0, 0, 10, 10);
  const auto words = words_from_regions({
      region(-5, -3, 40, 10, "edge word"),  // starts left of and above the picture
      region(0, 40, 40, 10, "   "),
      region(0, 60, 40, 10, ""),
      none,
  });
  ASSERT_EQ(words.size(), 2u);
  EXPECT_EQ(words[0], (RecognizedWord{"edge", 0, 0, 40.0 * 4 / 9, 10, 0}));
  EXPECT_DOUBLE_EQ(words[1].x, -5 + 40.0 * 5 / 9);
  EXPECT_EQ(words[1].y, 0.0);
}

TEST(PaddleWords, NanPointsAreIgnored) {
  TextRegion r = region(10, 10, 30, 10, "x");
  r.polygon.push_back(PointF{std::nanf(""), std::nanf("")});
  const auto words = words_from_regions({r});
  ASSERT_EQ(words.size(), 1u);
  EXPECT_EQ(words[0], (RecognizedWord{"x", 10, 10, 30, 10, 0}));
}

TEST(PaddleLines, EdgeMidpointsAndHeight) {
  TextRegion slanted;
  slanted.text = " tilted ";
  // Left pair (0,0)-(0,10) and right pair (100,20)-(100,30), in padded coordinates.
  slanted.polygon = {{16, 16}, {116, 36}, {116, 46}, {16, 26}};
  TextRegion three = region(0, 0, 10, 10, "three");
  three.polygon.pop_back();
  const auto lines = lines_from_regions({slanted, three, region(0, 50, 10, 10, "  ")});
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], (ocr::RecognizedLine{" tilted ", 0, 5, 100, 25, 10}));
}

TEST(PaddleOrder, PointsByXKeepTiesAndPlaceNan) {
  std::vector<Point64> pts = {{3, 0}, {1, 1}, {std::nan(""), 2}, {1, 3}, {-std::nan(""), 4}, {-0.0, 5}, {0.0, 6}};
  sort_points_by_x(pts);
  std::vector<double> ys;
  for (const auto& p : pts) ys.push_back(p.y);
  EXPECT_EQ(ys, (std::vector<double>{4, 5, 6, 1, 3, 0, 2}));
}

TEST(PaddleRecognizer, NotReadyBeforeTheModelsAreLoaded) {
  PipelineSlot slot;
  PaddleRecognizer rec(&slot);
  const std::vector<std::uint8_t> px(4 * 4 * 4, 0);
  EXPECT_FALSE(rec.is_ready());
  EXPECT_EQ(rec.max_side(), 4096u);
  auto w = rec.recognize(px, 4, 4);
  ASSERT_FALSE(w.ok());
  EXPECT_EQ(w.error().message, "the game pages' reader isn't ready");
  auto l = rec.recognize_lines(px, 4, 4);
  ASSERT_FALSE(l.ok());
  EXPECT_EQ(l.error().message, "the game pages' reader isn't ready");
  EXPECT_FALSE(rec.recognize_regions(px, 4, 4, {ocr::PixelRect{0, 0, 2, 2}}).has_value());
}

TEST(PaddleRecognizer, PadsWithTheFirstPixelAndMovesBoxesBack) {
  PipelineSlot slot;
  auto fake = std::make_shared<FakePipeline>();
  fake->regions = {region(1, 2, 30, 10, "hi there")};
  ASSERT_TRUE(slot.set(fake));
  EXPECT_FALSE(slot.set(std::make_shared<FakePipeline>()));  // set once
  PaddleRecognizer rec(&slot);
  EXPECT_TRUE(rec.is_ready());
  // 2 x 1 picture, B G R A: first pixel blue 10 green 20 red 30, second pixel 1 2 3.
  const std::vector<std::uint8_t> bgra = {10, 20, 30, 255, 1, 2, 3, 255};
  auto r = rec.recognize(bgra, 2, 1);
  ASSERT_TRUE(r.ok()) << r.error().message;
  ASSERT_EQ(fake->seen_w, 34u);
  ASSERT_EQ(fake->seen_h, 33u);
  ASSERT_EQ(fake->seen.size(), 34u * 33u * 3u);
  const auto at = [&](std::uint32_t x, std::uint32_t y) {
    const std::size_t i = (std::size_t{y} * 34 + x) * 3;
    return std::vector<int>{fake->seen[i], fake->seen[i + 1], fake->seen[i + 2]};
  };
  EXPECT_EQ(at(0, 0), (std::vector<int>{30, 20, 10}));
  EXPECT_EQ(at(33, 32), (std::vector<int>{30, 20, 10}));
  EXPECT_EQ(at(16, 16), (std::vector<int>{30, 20, 10}));
  EXPECT_EQ(at(17, 16), (std::vector<int>{3, 2, 1}));
  EXPECT_EQ(at(18, 16), (std::vector<int>{30, 20, 10}));
  ASSERT_EQ(r.value().size(), 2u);
  EXPECT_EQ(r.value()[0].x, 1.0);
  EXPECT_EQ(r.value()[0].y, 2.0);

  auto short_picture = rec.recognize(std::vector<std::uint8_t>(7, 0), 2, 1);
  ASSERT_FALSE(short_picture.ok());
  EXPECT_EQ(short_picture.error().message, "bad picture size");
  auto empty = rec.recognize({}, 0, 0);
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty.value().empty());

  fake->error = "model failed";
  auto failed = rec.recognize_lines(bgra, 2, 1);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message, "model failed");
  fake->error.clear();
  EXPECT_TRUE(rec.recognize_lines(bgra, 2, 1).ok());  // usable after a failure
}

TEST(PaddleRecognizer, DebugLinesNeedTheTimingSwitch) {
  PipelineSlot slot;
  auto fake = std::make_shared<FakePipeline>();
  fake->regions = {region(0, 0, 40, 10, "say \"hi\"")};
  slot.set(fake);
  const std::vector<std::uint8_t> bgra(4 * 4 * 4, 0);
  ::unsetenv("QUORVEL_TIMING");
  ::setenv("QUORVEL_PADDLE_WORDS", "1", 1);
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(recognize(bgra, 4, 4, slot).ok());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  ::setenv("QUORVEL_TIMING", "1", 1);
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(recognize(bgra, 4, 4, slot).ok());
  const std::string out = ::testing::internal::GetCapturedStderr();
  ::unsetenv("QUORVEL_TIMING");
  ::unsetenv("QUORVEL_PADDLE_WORDS");
  EXPECT_EQ(out.rfind("[paddle] 4x4: 2 words in ", 0), 0u) << out;
  EXPECT_NE(out.find(" ms\n    line 0 \"say\" x 0 y 0 w 15 h 10\n    line 0 \"\\\"hi\\\"\" x 20 y 0 w 20 h 10\n"),
            std::string::npos)
      << out;
}

}  // namespace

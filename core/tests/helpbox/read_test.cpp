// The help box reader with a scripted recogniser: the thresholds of the line grouping, the left band, the pitch and
// the text colour.
#include <gtest/gtest.h>

#include <memory>

#include "helpbox/reader.h"
#include "ocr/engines.h"
#include "ocr/recognizer.h"

namespace {

using helpbox::PxRect;

struct Box {
  std::string text;
  std::uint32_t x, y, w, h;
};

// Answers the scripted words, given in pixels of the cut region, in pixels of the picture it is handed (which the
// reader may have enlarged); the quarter pixel keeps the way back exact.
class ScriptedRecognizer : public ocr::Recognizer {
 public:
  ScriptedRecognizer(std::vector<Box> words, std::uint32_t cut_width) : words_(std::move(words)), cut_(cut_width) {}
  ocr::WordsResult recognize(ocr::PictureBytes, std::uint32_t w, std::uint32_t) const override {
    const double k = static_cast<double>(w) / cut_;
    std::vector<ocr::RecognizedWord> out;
    for (const Box& b : words_) {
      out.push_back({b.text, (b.x + 0.25) * k, (b.y + 0.25) * k, (b.w - 1.25) * k, (b.h - 1.25) * k,
                     b.y / 30});
    }
    return out;
  }
  std::uint32_t max_side() const override { return 4096; }
  ocr::LinesResult recognize_lines(ocr::PictureBytes, std::uint32_t, std::uint32_t) const override {
    return std::vector<ocr::RecognizedLine>{};
  }
  bool is_ready() const override { return true; }

 private:
  std::vector<Box> words_;
  std::uint32_t cut_;
};

constexpr PxRect kRegion{0, 288, 500, 324};

// A 1080p frame with the dark panel; each word (frame pixels) is painted as thin strokes of `ink` right of column 80
// (so the panel's left strip stays dark), and the recogniser answers the words moved into the region.
std::optional<helpbox::HelpBoxRead> read(const std::vector<Box>& frame_words, std::array<std::uint8_t, 3> ink = {240, 200, 180},
                                         bool paint = true) {
  const std::uint32_t W = 1920, H = 1080;
  std::vector<std::uint8_t> px(W * H * 4);
  auto fill = [&](std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 3> c) {
    for (std::uint32_t yy = y; yy < y + h; ++yy) {
      for (std::uint32_t xx = x; xx < x + w; ++xx) {
        std::uint8_t* p = &px[(yy * W + xx) * 4];
        p[0] = c[0], p[1] = c[1], p[2] = c[2], p[3] = 255;
      }
    }
  };
  fill(0, 0, W, H, {120, 120, 120});
  fill(32, 288, 445, 200, {20, 20, 20});
  std::vector<Box> cut;
  for (const Box& b : frame_words) {
    if (paint) {
      for (std::uint32_t x = std::max(b.x, 80u); x + 2 <= b.x + b.w; x += 6) fill(x, b.y + 2, 2, b.h - 4, ink);
    }
    cut.push_back({b.text, b.x - kRegion.x, b.y - kRegion.y, b.w, b.h});
  }
  ocr::OcrEngines engines;
  engines.recognizer = std::make_unique<ScriptedRecognizer>(cut, kRegion.w);
  return helpbox::read_help_box(engines, helpbox::Frame{px, W, H}, kRegion);
}

std::vector<Box> sentence(std::uint32_t left, std::uint32_t top) {
  return {{"Hold", left, top, 60, 22}, {"the", left + 70, top, 45, 22}, {"button", left + 125, top, 90, 22},
          {"to", left + 225, top, 30, 22}, {"sprint", left + 265, top, 80, 22}};
}

TEST(HelpBoxRead, ReadsOneLineWithItsColourAndPitch) {
  const auto r = read(sentence(40, 300));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->text, "Hold the button to sprint");
  EXPECT_EQ(r->lines.size(), 1u);
  EXPECT_EQ(r->pitch, 33u);
  EXPECT_EQ(r->fg, (std::array<std::uint8_t, 3>{240, 200, 180}));
  EXPECT_TRUE(r->icons.empty());
  EXPECT_EQ(r->rect.x, 32u);
  EXPECT_EQ(r->rect.y, 288u);
  // The panel's right border (dark to light at column 477) is found.
  EXPECT_EQ(r->rect.x + r->rect.w, 476u);
}

TEST(HelpBoxRead, WithoutBrightPixelsTheColourIsLightGrey) {
  const auto r = read(sentence(40, 300), {}, false);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->fg, (std::array<std::uint8_t, 3>{235, 235, 235}));
}

TEST(HelpBoxRead, TheTextsLeftEdgeMustLieInItsBand) {
  for (auto [left, found] : {std::pair{31u, false}, {32u, true}, {72u, true}, {73u, false}}) {
    EXPECT_EQ(read(sentence(left, 300)).has_value(), found) << left;
  }
}

TEST(HelpBoxRead, TheFirstLineMustStartNearTheTop) {
  EXPECT_TRUE(read(sentence(40, 288 + 33)));
  EXPECT_FALSE(read(sentence(40, 288 + 34)));
}

TEST(HelpBoxRead, AGapTallerThanALineEndsTheBox) {
  for (auto [second, lines] : {std::pair{300u + 22 + 33, 2u}, {300u + 22 + 34, 1u}}) {
    auto words = sentence(40, 300);
    for (const Box& b : sentence(40, second)) words.push_back(b);
    const auto r = read(words);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->lines.size(), lines) << second;
  }
}

TEST(HelpBoxRead, PitchIsTheMedianStepWhenPlausible) {
  for (auto [step, pitch] : {std::pair{40u, 40u}, {46u, 46u}, {23u, 33u}, {24u, 24u}}) {
    auto words = sentence(40, 300);
    for (const Box& b : sentence(40, 300 + step)) words.push_back(b);
    for (const Box& b : sentence(40, 300 + 2 * step)) words.push_back(b);
    const auto r = read(words);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->pitch, pitch) << step;
  }
}

TEST(HelpBoxRead, MarksAndDigitsAloneAreNoText) {
  EXPECT_FALSE(read({{"12", 40, 300, 40, 22}, {"345", 90, 300, 50, 22}}));
}

}  // namespace

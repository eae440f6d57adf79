// End to end with the real system OCR (Tesseract): a two-line subtitle drawn with DejaVu at the bottom of a
// 1920 x 1080 frame goes through the area cut, the multi-pass read, the bottom block and the line texts.
#include <gtest/gtest.h>

#include <map>

#include "english_engine/english_engine.h"
#include "fixtures.h"
#include "ocr/bottom_lines.h"
#include "ocr/line_text.h"
#include "ocr/multipass.h"
#include "ocr/picture.h"
#include "ocr/text_tests.h"

namespace {

std::vector<std::string> read_subtitle(const std::vector<std::string>& lines, bool* confirmed) {
  const auto frame = ocr_fixture::subtitle_frame(lines);
  const auto& p = frame.picture;
  // The game's subtitle area: the lower part of the frame, ending a little below the text.
  const auto area = ocr::crop_area(p.rgba.data(), p.rgba.size(), p.width, p.height, 0.0, 0.78, 1.0, 0.18);
  EXPECT_TRUE(area.has_value());
  if (!area) return {};

  auto reading = ocr::read_area_text(ocr_fixture::english_engines(), *area);
  EXPECT_TRUE(reading.ok()) << reading.error().message;
  if (!reading.ok()) return {};
  *confirmed = reading.value().confirmed;

  return ocr_fixture::line_texts(reading.value().words, area->height);
}

TEST(RealOcr, TwoLineSubtitleAtTheBottomOfAFrame) {
  // No lone capital I: Tesseract reads DejaVu Sans's plain bar of an I as "|", which the noise filter drops.
  const std::vector<std::string> lines = {"Where have you been all this time?", "We waited for hours at the old station."};
  bool confirmed = false;
  EXPECT_EQ(read_subtitle(lines, &confirmed), lines);
  EXPECT_TRUE(confirmed);  // clean text: the first two passes agree
}

TEST(RealOcr, ContractionsAndASpeakerLabel) {
  const std::vector<std::string> lines = {"GUARD: You shouldn't be here.", "Don't make me call the others!"};
  bool confirmed = false;
  const auto got = read_subtitle(lines, &confirmed);
  EXPECT_EQ(got, lines);
  ASSERT_EQ(got.size(), 2u);
  const auto split = ocr::split_leading_caps_name(got[0]);
  ASSERT_TRUE(split);
  EXPECT_EQ(split->first, "GUARD:");
  EXPECT_EQ(split->second, "You shouldn't be here.");
  EXPECT_TRUE(ocr::ends_sentence(got[1]));
}

}  // namespace

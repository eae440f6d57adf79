// The pass's area reading with the system OCR on a rendered frame: a configured subtitle area that cuts the top line
// of a two-line subtitle, read from a copy stretched upward, gives both lines.

#include <gtest/gtest.h>

#include <string>

#include "engine/area_reading.h"
#include "english_engine/english_engine.h"
#include "fixtures.h"
#include "ocr/line_text.h"

namespace {

config::Area area_at(double y, double h) {
  config::Area a;
  a.id = "subtitles";
  a.x = 0.1;
  a.y = y;
  a.w = 0.8;
  a.h = h;
  return a;
}

std::string all_text(const std::vector<ocr::OcrWord>& words) {
  std::string out;
  for (const auto& w : words) out += w.text + " ";
  return out;
}

TEST(StretchedArea, RecoversTheCutTopLine) {
  const auto frame = ocr_fixture::subtitle_frame({"Where have you been all this time?",
                                                  "I waited for hours at the old station."});
  const auto& f = frame.picture;
  // Rows 928 to 1036: the top line (baseline 935) is cut through its letters.
  const config::Area area = area_at(0.86, 0.1);
  const config::Area stretched = area_at(0.75, 0.21);
  auto& engines = ocr_fixture::english_engines();

  const auto cut = engine::read_area_text(engines, f.rgba, f.width, f.height, area, area);
  EXPECT_EQ(all_text(cut.words).find("Where have"), std::string::npos) << all_text(cut.words);

  const auto read = engine::read_area_text(engines, f.rgba, f.width, f.height, area, stretched);
  const std::string text = all_text(read.words);
  EXPECT_NE(text.find("Where have you been"), std::string::npos) << text;
  EXPECT_NE(text.find("old station"), std::string::npos) << text;
  ASSERT_TRUE(read.picture);
  EXPECT_EQ(read.picture->height, 1036u - 810u);
  // Every word lies inside the read area and the top line sits above the configured top (row 928 - 810 = 118).
  for (const auto& w : read.words) EXPECT_LE(w.y + w.h, read.picture->height) << w.text;
  bool above = false;
  for (const auto& w : read.words)
    if (w.text == "Where") above = w.y < 118;
  EXPECT_TRUE(above);
}

}  // namespace

// The per-row icon search: bright icon-sized blobs around the words, and contrasting boxes in wide gaps.
#include <gtest/gtest.h>

#include <cstdlib>

#include "helpers.h"
#include "ocr/icon_rows.h"

namespace {

using namespace icon_test;

constexpr double kMh = 22.0;  // capital height of DejaVu Sans at 30 px

struct Row {
  ocr::RgbaPicture pic;
  std::vector<ocr::OcrWord> words;
  ocr::IconLine line;
  std::vector<ocr::PixelRect> exclusions;
};

// One line of light text at 30 px on a panel, with the row built from its words.
Row text_row(Rgb bg, std::string_view text, std::uint32_t width = 420, std::uint32_t height = 80) {
  Row r;
  r.pic = panel(width, height, bg);
  r.words = draw_words(r.pic, text, 20, 50, 30, {240, 240, 240});
  std::vector<double> mids;
  for (std::size_t i = 0; i < r.words.size(); ++i) {
    const auto& w = r.words[i];
    r.line.items.push_back({w.x, i});
    mids.push_back(w.y + w.h / 2.0);
    r.exclusions.push_back({w.x, w.y, w.w, w.h});
  }
  std::sort(mids.begin(), mids.end());
  r.line.centre = mids[mids.size() / 2];
  return r;
}

std::vector<ocr::IconRect> icon_boxes(const ocr::IconLine& line) {
  std::vector<ocr::IconRect> out;
  for (const auto& item : line.items)
    if (const auto* b = std::get_if<ocr::IconRect>(&item.what)) out.push_back(*b);
  return out;
}

std::uint32_t right_end(const ocr::OcrWord& w) { return w.x + w.w; }

// A button picture as tall as the capitals, with its vertical middle on the row's middle.
Box paste_in_row(Row& r, std::string_view name, int x) {
  const auto pic = builtin_picture(name);
  const double scale = kMh / pic.height;
  const int y = static_cast<int>(std::lround(r.line.centre - kMh / 2));
  return paste(r.pic, pic, x, y, scale);
}

TEST(BlobIcons, DiscButtonAfterTheLastWordIsFound) {
  Row r = text_row({110, 110, 110}, "Press start");
  const Box b = paste_in_row(r, "LEFT-STICK", static_cast<int>(right_end(r.words.back()) + kMh));
  std::vector<ocr::CornerBox> accepted;
  const std::uint8_t thr = ocr::find_blob_icons(r.pic, kMh, r.line, r.words, r.exclusions, accepted);
  EXPECT_EQ(thr, 220);  // background 110: min(max(110, 140), 165) + 80
  const auto icons = icon_boxes(r.line);
  ASSERT_EQ(icons.size(), 1u);
  // The bright disc: at most its soft edge pixel smaller than the pasted box.
  EXPECT_NEAR(icons[0].x, b.x, 1);
  EXPECT_NEAR(icons[0].y, b.y, 1);
  EXPECT_NEAR(icons[0].w, b.w, 2);
  EXPECT_NEAR(icons[0].h, b.h, 2);
  EXPECT_EQ(r.line.items.back().x, icons[0].x);
  ASSERT_EQ(accepted.size(), 1u);
  EXPECT_EQ(accepted[0], (ocr::CornerBox{icons[0].x, icons[0].y, icons[0].x + icons[0].w - 1,
                                         icons[0].y + icons[0].h - 1}));
  // A second search of the same block finds nothing new: the blob is taken.
  ocr::IconLine again = r.line;
  again.items.pop_back();
  ocr::find_blob_icons(r.pic, kMh, again, r.words, r.exclusions, accepted);
  EXPECT_TRUE(icon_boxes(again).empty());
  // Nor does one whose row already holds an icon item at that place.
  std::vector<ocr::CornerBox> fresh;
  ocr::IconLine with_item = r.line;
  ocr::find_blob_icons(r.pic, kMh, with_item, r.words, r.exclusions, fresh);
  EXPECT_EQ(icon_boxes(with_item).size(), 1u);
}

TEST(BlobIcons, IconTouchingAWordIsNotFound) {
  for (int gap : {0, 1}) {  // need is floor(0.2 x 22) = 4; pixels within 2 px of a word never count
    Row r = text_row({110, 110, 110}, "Press start");
    paste_in_row(r, "LEFT-STICK", static_cast<int>(right_end(r.words.back())) + gap);
    std::vector<ocr::CornerBox> accepted;
    ocr::find_blob_icons(r.pic, kMh, r.line, r.words, r.exclusions, accepted);
    EXPECT_TRUE(icon_boxes(r.line).empty()) << gap;
  }
  Row r = text_row({110, 110, 110}, "Press start");
  paste_in_row(r, "LEFT-STICK", static_cast<int>(right_end(r.words.back())) + 8);
  std::vector<ocr::CornerBox> accepted;
  ocr::find_blob_icons(r.pic, kMh, r.line, r.words, r.exclusions, accepted);
  EXPECT_EQ(icon_boxes(r.line).size(), 1u);
}

TEST(BlobIcons, PlainBrightSquareNeedsADarkBand) {
  struct Case {
    std::uint8_t bg;
    bool found;
  };
  for (const Case c : {Case{30, true}, Case{59, true}, Case{60, false}, Case{100, false}}) {
    Row r = text_row({c.bg, c.bg, c.bg}, "Press start");
    // 20 x 20 with its corners cut: no dark pixel, fill about 0.9.
    const int x0 = static_cast<int>(right_end(r.words.back())) + 20;
    const int y0 = static_cast<int>(r.line.centre) - 10;
    fill(r.pic, x0, y0, 20, 20, {250, 250, 250});
    for (int k = 0; k < 4; ++k) {
      for (int d = 0; d < 4 - k; ++d) {
        set(r.pic, x0 + d, y0 + k, {c.bg, c.bg, c.bg});
        set(r.pic, x0 + 19 - d, y0 + k, {c.bg, c.bg, c.bg});
        set(r.pic, x0 + d, y0 + 19 - k, {c.bg, c.bg, c.bg});
        set(r.pic, x0 + 19 - d, y0 + 19 - k, {c.bg, c.bg, c.bg});
      }
    }
    std::vector<ocr::CornerBox> accepted;
    ocr::find_blob_icons(r.pic, kMh, r.line, r.words, r.exclusions, accepted);
    EXPECT_EQ(icon_boxes(r.line).size(), c.found ? 1u : 0u) << int(c.bg);
  }
}

TEST(BlobIcons, FullHeightBarIsNeverACandidate) {
  Row r = text_row({100, 100, 100}, "Press start");
  // A panel border: bright from top to bottom of the picture, about as wide as the band is high, a dark mark inside.
  const int x0 = static_cast<int>(right_end(r.words.back())) + 30;
  fill(r.pic, x0, 0, 36, static_cast<int>(r.pic.height), {250, 250, 250});
  fill(r.pic, x0 + 12, 30, 12, 12, {20, 20, 20});
  ::setenv("QUORVEL_DEBUG", "1", 1);
  testing::internal::CaptureStderr();
  std::vector<ocr::CornerBox> accepted;
  ocr::find_blob_icons(r.pic, kMh, r.line, r.words, r.exclusions, accepted);
  const std::string debug = testing::internal::GetCapturedStderr();
  ::unsetenv("QUORVEL_DEBUG");
  EXPECT_TRUE(icon_boxes(r.line).empty());
  EXPECT_NE(debug.find("[icons] line bg 100 thr 220 mh 22: blob x " + std::to_string(x0) + "-"), std::string::npos)
      << debug;
  EXPECT_EQ(debug.find("candidate"), std::string::npos) << debug;
}

TEST(BlobIcons, SplitIconIsMergedBeforeTheTests) {
  Row whole = text_row({110, 110, 110}, "Press start");
  const Box b = paste_in_row(whole, "LEFT-STICK", static_cast<int>(right_end(whole.words.back()) + kMh));
  Row split = whole;
  // A one-pixel dark line through the middle cuts the disc into two halves, each too narrow on its own.
  fill(split.pic, static_cast<int>(b.x + b.w / 2), 0, 1, static_cast<int>(split.pic.height), {10, 10, 10});
  std::vector<ocr::CornerBox> accepted_whole, accepted_split;
  ocr::find_blob_icons(whole.pic, kMh, whole.line, whole.words, whole.exclusions, accepted_whole);
  ocr::find_blob_icons(split.pic, kMh, split.line, split.words, split.exclusions, accepted_split);
  ASSERT_EQ(icon_boxes(whole.line).size(), 1u);
  EXPECT_EQ(icon_boxes(split.line), icon_boxes(whole.line));
}

TEST(BlobIcons, ThresholdFollowsTheBandsBackground) {
  struct Case {
    std::uint8_t bg;
    std::uint8_t thr;
  };
  for (const Case c : {Case{20, 220}, Case{100, 220}, Case{150, 230}, Case{200, 245}}) {
    Row r = text_row({c.bg, c.bg, c.bg}, "go");
    std::vector<ocr::CornerBox> accepted;
    EXPECT_EQ(ocr::find_blob_icons(r.pic, kMh, r.line, r.words, r.exclusions, accepted), c.thr) << int(c.bg);
  }
}

TEST(BlobIcons, DebugLinesTellEachTest) {
  Row r = text_row({110, 110, 110}, "Press start");
  const Box b = paste_in_row(r, "LEFT-STICK", static_cast<int>(right_end(r.words.back()) + kMh));
  ::setenv("QUORVEL_DEBUG", "", 1);
  testing::internal::CaptureStderr();
  std::vector<ocr::CornerBox> accepted;
  ocr::find_blob_icons(r.pic, kMh, r.line, r.words, r.exclusions, accepted);
  const std::string debug = testing::internal::GetCapturedStderr();
  ::unsetenv("QUORVEL_DEBUG");
  const auto icon = icon_boxes(r.line).at(0);
  const std::string box = "x " + std::to_string(icon.x) + "-" + std::to_string(icon.x + icon.w - 1) + " y " +
                          std::to_string(icon.y) + "-" + std::to_string(icon.y + icon.h - 1) + " (" +
                          std::to_string(icon.w) + "x" + std::to_string(icon.h) + ")";
  EXPECT_NE(debug.find("[icons] line bg 110 thr 220 mh 22: blob " + box + "\n"), std::string::npos) << debug;
  EXPECT_NE(debug.find("[icons] line bg 110 thr 220 mh 22: candidate " + box + " fill 0."), std::string::npos);
  EXPECT_NE(debug.find("[icons]    dark symbol share 0."), std::string::npos);
  const std::string gaps = "[icons]    gaps left " + std::to_string(icon.x - right_end(r.words.back())) +
                           " right 4294967295 (need 4), overlaps word false\n";
  EXPECT_NE(debug.find(gaps), std::string::npos) << debug;
  (void)b;
}

// Two words with a gap between them; the row's items sorted by x.
Row gap_row(int gap, bool glyph, double mh = kMh) {
  Row r;
  r.pic = panel(400, 60, {60, 60, 70});
  ocr::OcrWord a{"Press", 20, 20, 80, 22, 0, 0};
  ocr::OcrWord b{"skip", static_cast<std::uint32_t>(100 + gap), 20, 60, 22, 0, 0};
  fill(r.pic, 20, 20, 80, 22, {230, 230, 230});
  fill(r.pic, 100 + gap, 20, 60, 22, {230, 230, 230});
  if (glyph) fill(r.pic, 100 + gap / 2 - 6, 25, 12, 12, {250, 250, 250});
  r.words = {a, b};
  r.line.centre = 31;
  r.line.items = {{a.x, std::size_t{0}}, {b.x, std::size_t{1}}};
  (void)mh;
  return r;
}

TEST(GapIcons, ContrastingGlyphInAGapOfTwoLetterHeights) {
  Row r = gap_row(44, true);
  std::vector<ocr::PixelRect> gaps;
  ocr::find_gap_icons(r.pic, kMh, r.line, r.words, gaps);
  // s = floor(1.1 x 22) = 24, centred in the gap: x = 100 + (44 - 24) / 2, y = floor(31 - 12).
  const ocr::PixelRect want{110, 19, 24, 24};
  ASSERT_EQ(gaps.size(), 1u);
  EXPECT_EQ(gaps[0], want);
  ASSERT_EQ(r.line.items.size(), 3u);
  EXPECT_EQ(r.line.items[2].x, 110u);  // added after the pairs, not yet sorted
  EXPECT_EQ(std::get<ocr::IconRect>(r.line.items[2].what), want);
}

TEST(GapIcons, GapsThatAreNotTested) {
  struct Case {
    const char* label;
    int gap;
    bool glyph;
    double mh;
  };
  const Case cases[] = {
      {"gap of 4 x mh", 88, true, kMh},
      {"gap just under 1.1 x mh", 24, true, kMh},
      {"plain gap", 44, false, kMh},
      {"mh 5: box side 5", 10, true, 5.0},
      {"mh 4: box side 4", 8, true, 4.0},
  };
  for (const auto& c : cases) {
    Row r = gap_row(c.gap, c.glyph);
    std::vector<ocr::PixelRect> gaps;
    ocr::find_gap_icons(r.pic, c.mh, r.line, r.words, gaps);
    EXPECT_TRUE(gaps.empty()) << c.label;
    EXPECT_EQ(r.line.items.size(), 2u) << c.label;
  }
}

TEST(GapIcons, BoxTallerThanThePictureIsNotRead) {
  // A 20-pixel-high picture with mh 22: the box (24 x 24) cannot fit, whatever the gap holds.
  ocr::RgbaPicture pic = panel(300, 20, {60, 60, 70});
  for (int x = 0; x < 300; x += 2) fill(pic, x, 0, 1, 20, {250, 250, 250});
  std::vector<ocr::OcrWord> words = {{"a", 10, 0, 50, 20, 0, 0}, {"b", 104, 0, 50, 20, 0, 0}};
  ocr::IconLine line{10.0, {{10, std::size_t{0}}, {104, std::size_t{1}}}};
  std::vector<ocr::PixelRect> gaps;
  ocr::find_gap_icons(pic, kMh, line, words, gaps);
  EXPECT_TRUE(gaps.empty());
}

}  // namespace

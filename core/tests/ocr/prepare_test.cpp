// Preparing pictures for a recogniser, mapping its answers back, and region reading.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "fake_recognizer.h"
#include "ocr/light_rows.h"
#include "ocr/prepare.h"

namespace {

using ocr::PrepMode;
using ocr::RgbaPicture;
using ocr_test::FakeRecognizer;

RgbaPicture solid(std::uint32_t w, std::uint32_t h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  RgbaPicture p;
  p.width = w;
  p.height = h;
  p.rgba.resize(static_cast<std::size_t>(w) * h * 4);
  for (std::size_t i = 0; i < p.rgba.size(); i += 4) {
    p.rgba[i] = r;
    p.rgba[i + 1] = g;
    p.rgba[i + 2] = b;
    p.rgba[i + 3] = 7;  // alpha is ignored
  }
  return p;
}

void set_px(RgbaPicture& p, std::uint32_t x, std::uint32_t y, std::uint8_t v) {
  auto* q = &p.rgba[(static_cast<std::size_t>(y) * p.width + x) * 4];
  q[0] = q[1] = q[2] = v;
}

void fill_rect(RgbaPicture& p, std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h, std::uint8_t v) {
  for (std::uint32_t yy = y; yy < y + h; ++yy)
    for (std::uint32_t xx = x; xx < x + w; ++xx) set_px(p, xx, yy, v);
}

std::uint8_t grey_at(const ocr::PreparedPicture& p, std::uint32_t x, std::uint32_t y) {
  return p.rgba[(static_cast<std::size_t>(y) * p.width + x) * 4];
}

TEST(Prepare, GreyValuesByMode) {
  struct Case {
    PrepMode mode;
    std::uint8_t r, g, b;
    std::uint8_t expect;
  };
  const std::vector<Case> cases = {
      {PrepMode::Brightest, 200, 30, 90, 55},   // 255 - max
      {PrepMode::Darkest, 200, 30, 90, 225},    // 255 - min
      {PrepMode::Contrast, 255, 255, 255, 0},   // white becomes black
      {PrepMode::Contrast, 160, 160, 160, 231}, // 255 - floor(10 * 255 / 105)
      {PrepMode::Contrast, 250, 100, 100, 13},  // spread 150 >= 81 uses hi
      {PrepMode::Contrast, 200, 150, 150, 255}, // spread 50 uses lo = 150
      {PrepMode::Contrast, 120, 120, 120, 255}, // up to 150 becomes white
      {PrepMode::Contrast, 231, 150, 150, 59},  // spread exactly 81 uses hi: 255 - floor(81 * 255 / 105)
  };
  for (const auto& c : cases) {
    const auto prep = ocr::prepare_for_recognizer(solid(4, 60, c.r, c.g, c.b), c.mode, 4096);
    ASSERT_EQ(prep.width, 4u);
    EXPECT_EQ(grey_at(prep, 1, 1), c.expect) << int(c.mode) << " " << int(c.r) << "," << int(c.g) << "," << int(c.b);
    const auto* px = &prep.rgba[4];
    EXPECT_EQ(px[0], px[1]);
    EXPECT_EQ(px[1], px[2]);
    EXPECT_EQ(px[3], 255);
  }
}

TEST(Prepare, LowPicturesAreDoubledByRepeatingPixels) {
  auto low = solid(3, 59, 0, 0, 0);
  set_px(low, 1, 0, 255);
  const auto up = ocr::prepare_for_recognizer(low, PrepMode::Brightest, 4096);
  EXPECT_EQ(up.width, 6u);
  EXPECT_EQ(up.height, 118u);
  EXPECT_DOUBLE_EQ(up.scale, 0.5);
  for (std::uint32_t y = 0; y < 2; ++y) {
    EXPECT_EQ(grey_at(up, 0, y), 255);
    EXPECT_EQ(grey_at(up, 2, y), 0);
    EXPECT_EQ(grey_at(up, 3, y), 0);
    EXPECT_EQ(grey_at(up, 4, y), 255);
  }
  EXPECT_EQ(grey_at(up, 2, 2), 255);

  const auto same = ocr::prepare_for_recognizer(solid(3, 60, 0, 0, 0), PrepMode::Brightest, 4096);
  EXPECT_EQ(same.width, 3u);
  EXPECT_EQ(same.height, 60u);
  EXPECT_DOUBLE_EQ(same.scale, 1.0);
}

TEST(Prepare, HalvingToTheLargestSide) {
  const auto big = ocr::prepare_for_recognizer(solid(5000, 2000, 10, 10, 10), PrepMode::Brightest, 2600);
  EXPECT_EQ(big.width, 2500u);
  EXPECT_EQ(big.height, 1000u);
  EXPECT_DOUBLE_EQ(big.scale, 2.0);
  EXPECT_EQ(grey_at(big, 1250, 500), 245);  // a flat picture stays flat

  const auto twice = ocr::prepare_for_recognizer(solid(101, 100, 0, 0, 0), PrepMode::Brightest, 30);
  EXPECT_EQ(twice.width, 25u);
  EXPECT_EQ(twice.height, 25u);
  EXPECT_DOUBLE_EQ(twice.scale, 101.0 / 25.0);

  // Doubled first (40 high), then halved: 3000 x 40 -> 6000 x 80 -> 3000 x 40 -> 1500 x 20.
  const auto both = ocr::prepare_for_recognizer(solid(3000, 40, 0, 0, 0), PrepMode::Brightest, 2600);
  EXPECT_EQ(both.width, 1500u);
  EXPECT_EQ(both.height, 20u);
  EXPECT_DOUBLE_EQ(both.scale, 2.0);

  // Exactly the largest side is not halved.
  const auto edge = ocr::prepare_for_recognizer(solid(2600, 100, 0, 0, 0), PrepMode::Brightest, 2600);
  EXPECT_EQ(edge.width, 2600u);
}

TEST(Prepare, TriangleHalvingAveragesNeighbours) {
  // Columns alternate 0 and 255 in pairs: halving gives middle greys, never the extremes in the interior.
  auto stripes = solid(64, 64, 0, 0, 0);
  for (std::uint32_t y = 0; y < 64; ++y)
    for (std::uint32_t x = 0; x < 64; ++x) set_px(stripes, x, y, (x / 2) % 2 ? 255 : 0);
  const auto half = ocr::prepare_for_recognizer(stripes, PrepMode::Brightest, 32);
  ASSERT_EQ(half.width, 32u);
  for (std::uint32_t x = 1; x < 31; ++x) {
    const int g = grey_at(half, x, 16);
    EXPECT_GT(g, 40) << x;
    EXPECT_LT(g, 215) << x;
  }
}

TEST(Prepare, BadOrEmptyPictures) {
  RgbaPicture bad = solid(10, 10, 0, 0, 0);
  bad.rgba.resize(10 * 10 * 4 - 1);
  const auto prep = ocr::prepare_for_recognizer(bad, PrepMode::Brightest, 4096);
  EXPECT_EQ(prep.width, 0u);
  EXPECT_TRUE(prep.rgba.empty());
  EXPECT_TRUE(ocr::stroke_mask(bad).empty());

  FakeRecognizer rec;
  rec.words = {{"x", 1, 1, 1, 1, 0}};
  const auto words = ocr::recognize_words_prepared(rec, bad, PrepMode::Brightest);
  ASSERT_FALSE(words.ok());
  EXPECT_EQ(words.error().text(), "bad picture size");
  const auto lines = ocr::recognize_lines_prepared(rec, bad, PrepMode::Brightest);
  ASSERT_FALSE(lines.ok());
  EXPECT_EQ(lines.error().text(), "bad picture size");
  EXPECT_FALSE(ocr::recognize_regions(rec, bad, {}).has_value());

  RgbaPicture empty;  // 0 x 0: no first pixel to read
  const auto none = ocr::recognize_words_prepared(rec, empty, PrepMode::Strokes);
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none.value().empty());
  EXPECT_EQ(rec.calls, 0);
  EXPECT_EQ(ocr::prepare_for_recognizer(empty, PrepMode::Strokes, 4096).width, 0u);
}

TEST(RecognizeWordsPrepared, MapsBackToTheGivenPicture) {
  FakeRecognizer rec;
  rec.words = {{"word", 50, 20, 21.2, 10, 3},
               {"nan", std::numeric_limits<double>::quiet_NaN(), -5, 0, 1e12, 0}};
  const auto got = ocr::recognize_words_prepared(rec, solid(100, 40, 0, 0, 0), PrepMode::Brightest);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(rec.seen_w, 200u);
  EXPECT_EQ(rec.seen_h, 80u);
  ASSERT_EQ(got.value().size(), 2u);
  const auto& w = got.value()[0];
  EXPECT_EQ(w.text, "word");
  EXPECT_EQ(w.x, 25u);
  EXPECT_EQ(w.y, 10u);
  EXPECT_EQ(w.w, 12u);  // ceil(10.6) + 1
  EXPECT_EQ(w.h, 6u);   // ceil(5) + 1
  EXPECT_EQ(w.line, 3u);
  EXPECT_EQ(w.extra, 0u);
  const auto& n = got.value()[1];
  EXPECT_EQ(n.x, 0u);   // NaN gives 0
  EXPECT_EQ(n.y, 0u);   // negatives clamp to 0
  EXPECT_EQ(n.w, 1u);   // 0 + 1
  EXPECT_EQ(n.h, 4294967295u);  // clamped; the + 1 does not wrap

  rec.error = ocr::OcrError{"OCR failed: boom", "boom"};
  const auto err = ocr::recognize_words_prepared(rec, solid(100, 40, 0, 0, 0), PrepMode::Brightest);
  ASSERT_FALSE(err.ok());
  EXPECT_EQ(err.error().text(), "OCR failed: boom");
  EXPECT_EQ(err.error().cause, "boom");
}

TEST(RecognizeWordsPrepared, ARecogniserThatReadsAnotherPictureMeanwhileKeepsItsOwn) {
  // The prepared pictures share one buffer per thread; a read started inside a read must not write into it.
  struct Nested final : ocr::Recognizer {
    FakeRecognizer inner;
    RgbaPicture other = solid(30, 70, 255, 255, 255);
    mutable std::vector<std::uint8_t> before, after;
    ocr::WordsResult recognize(ocr::PictureBytes bgra, std::uint32_t, std::uint32_t) const override {
      before.assign(bgra.begin(), bgra.end());
      EXPECT_TRUE(ocr::recognize_words_prepared(inner, other, PrepMode::Brightest).ok());
      after.assign(bgra.begin(), bgra.end());
      return std::vector<ocr::RecognizedWord>{};
    }
    std::uint32_t max_side() const override { return 4096; }
    ocr::LinesResult recognize_lines(ocr::PictureBytes, std::uint32_t, std::uint32_t) const override {
      return std::vector<ocr::RecognizedLine>{};
    }
    bool is_ready() const override { return true; }
  };
  Nested rec;
  ASSERT_TRUE(ocr::recognize_words_prepared(rec, solid(40, 80, 0, 0, 0), PrepMode::Brightest).ok());
  ASSERT_EQ(rec.before.size(), 40u * 80u * 4u);
  EXPECT_EQ(rec.before, rec.after);
  EXPECT_EQ(rec.before[0], 255);  // black read as white
  ASSERT_EQ(rec.inner.seen_bytes.size(), 30u * 70u * 4u);
  EXPECT_EQ(rec.inner.seen_bytes[0], 0);
  // The next read on this thread gets exactly its own picture's bytes, not the longer buffer.
  FakeRecognizer plain;
  ASSERT_TRUE(ocr::recognize_words_prepared(plain, solid(10, 60, 0, 0, 0), PrepMode::Brightest).ok());
  EXPECT_EQ(plain.seen_bytes.size(), 10u * 60u * 4u);
}

TEST(RecognizeLinesPrepared, ScalesEveryCoordinate) {
  FakeRecognizer rec;
  rec.side = 1000;
  rec.lines = {{"a line", 10, 20, 300, 22, 16}};
  const auto got = ocr::recognize_lines_prepared(rec, solid(4000, 100, 0, 0, 0), PrepMode::Brightest);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(rec.seen_w, 1000u);
  ASSERT_EQ(got.value().size(), 1u);
  EXPECT_EQ(got.value()[0], (ocr::RecognizedLine{"a line", 40, 80, 1200, 88, 64}));
}

// Stroke mask: bright strokes between dark pixels stay; specks, short marks and big bright areas go.
TEST(StrokeMask, KeepsStrokesDropsSpecksAndShortMarks) {
  auto pic = solid(120, 40, 0, 0, 0);   // r = min(40 / 9, 12) = 4, N = max(40 / 16, 5) = 5
  fill_rect(pic, 10, 5, 3, 20, 255);    // a letter stroke, 60 px, 20 rows
  fill_rect(pic, 30, 10, 2, 2, 255);    // a speck of 4 px
  fill_rect(pic, 50, 10, 20, 3, 255);   // a flat mark, 60 px but only 3 rows
  fill_rect(pic, 80, 2, 30, 30, 255);   // a bright block: its middle has no dark pixel near
  const auto mask = ocr::stroke_mask(pic);
  auto at = [&](std::uint32_t x, std::uint32_t y) { return mask[static_cast<std::size_t>(y) * 120 + x]; };
  EXPECT_EQ(at(11, 15), 1);
  EXPECT_EQ(at(30, 10), 0);
  EXPECT_EQ(at(60, 11), 0);
  EXPECT_EQ(at(95, 17), 0);

  const auto prep = ocr::prepare_for_recognizer(pic, PrepMode::Strokes, 4096);
  ASSERT_EQ(prep.width, 240u);  // 40 high: doubled
  EXPECT_EQ(grey_at(prep, 22, 30), 0);
  EXPECT_EQ(grey_at(prep, 60, 20), 255);
}

TEST(StrokeMask, ElevenPixelComponentGoesTwelveStays) {
  // Vertical strokes one pixel wide on a 60-high picture: r = 6, N = max(60 / 16, 5) = 5.
  auto pic = solid(40, 60, 0, 0, 0);
  fill_rect(pic, 10, 10, 1, 11, 255);
  fill_rect(pic, 20, 10, 1, 12, 255);
  const auto mask = ocr::stroke_mask(pic);
  EXPECT_EQ(mask[15 * 40 + 10], 0);
  EXPECT_EQ(mask[15 * 40 + 20], 1);
}

TEST(StrokeMask, GrowsOnceIntoBrightNeighbours) {
  auto pic = solid(40, 60, 0, 0, 0);
  fill_rect(pic, 10, 10, 2, 20, 255);  // the stroke
  fill_rect(pic, 12, 10, 1, 20, 160);  // anti-aliased edge: V >= 150 joins
  fill_rect(pic, 9, 10, 1, 20, 140);   // too dark to join
  fill_rect(pic, 13, 10, 1, 20, 165);  // bright but two steps away: only one growth step
  const auto mask = ocr::stroke_mask(pic);
  auto at = [&](std::uint32_t x, std::uint32_t y) { return mask[static_cast<std::size_t>(y) * 40 + x]; };
  EXPECT_EQ(at(10, 20), 1);
  EXPECT_EQ(at(12, 20), 1);
  EXPECT_EQ(at(9, 20), 0);
  EXPECT_EQ(at(13, 20), 0);

  // The first column never joins; an inner column does. The bar is a stroke by the vertical test.
  auto edge = solid(50, 60, 0, 0, 0);
  fill_rect(edge, 1, 20, 40, 6, 255);
  fill_rect(edge, 0, 20, 1, 6, 160);
  fill_rect(edge, 41, 20, 1, 6, 160);
  const auto m2 = ocr::stroke_mask(edge);
  EXPECT_EQ(m2[22 * 50 + 1], 1);
  EXPECT_EQ(m2[22 * 50 + 0], 0);
  EXPECT_EQ(m2[22 * 50 + 41], 1);
}

TEST(StrokeMask, VerticalTestWhenNoDarkSideways) {
  // A horizontal bar 40 wide and 3 high inside a taller picture: its middle pixels have dark rows above and below.
  // 3 rows is below N = 5, so it is dropped; a 6-row bar stays.
  auto pic = solid(60, 60, 0, 0, 0);
  fill_rect(pic, 10, 10, 40, 3, 255);
  fill_rect(pic, 10, 30, 40, 6, 255);
  const auto mask = ocr::stroke_mask(pic);
  EXPECT_EQ(mask[11 * 60 + 30], 0);
  EXPECT_EQ(mask[32 * 60 + 30], 1);
}

TEST(RecognizeRegions, SystemDefaultOffersNone) {
  FakeRecognizer rec;  // uses the shared default
  EXPECT_FALSE(rec.recognize_regions({}, 0, 0, {}).has_value());
  EXPECT_FALSE(ocr::offers_regions(rec));
  EXPECT_FALSE(ocr::recognize_regions_default().has_value());
  EXPECT_FALSE(ocr::recognize_regions(rec, solid(20, 20, 1, 2, 3), {{0, 0, 5, 5}}).has_value());
  EXPECT_EQ(rec.calls, 0);
}

TEST(RecognizeRegions, SwapsColoursAndPlacesWordsOnInkBands) {
  auto pic = solid(100, 40, 10, 20, 30);
  fill_rect(pic, 5, 12, 30, 10, 255);  // light text rows 12..21 in the first rectangle
  FakeRecognizer rec;
  rec.offers_regions = true;
  EXPECT_TRUE(ocr::offers_regions(rec));
  rec.words = {{"banded", 6.7, 3, 0.4, 30, 0}, {"plain", 60, 10, 20, 14.5, 1}, {"stray", 1, 1, 1, 1, 9}};
  const std::vector<ocr::PixelRect> rects = {{0, 0, 50, 40}, {50, 0, 50, 40}};
  const auto got = ocr::recognize_regions(rec, pic, rects);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(rec.seen_rects, rects);
  ASSERT_GE(rec.seen_bytes.size(), 4u);
  EXPECT_EQ(rec.seen_bytes[0], 30);  // blue first
  EXPECT_EQ(rec.seen_bytes[2], 10);
  EXPECT_EQ(pic.rgba[0], 10);        // the caller's picture is unchanged

  ASSERT_EQ(got->size(), 3u);
  const auto& a = (*got)[0];  // band top 12, height 10: y = 12 - 1, h = 12
  EXPECT_EQ(a.x, 6u);
  EXPECT_EQ(a.y, 11u);
  EXPECT_EQ(a.w, 1u);
  EXPECT_EQ(a.h, 12u);
  EXPECT_EQ(a.line, 0u);
  const auto& b = (*got)[1];  // no band: h'' = (14.5 - 2) / 1.5 = 8.33, y = 10 + 3.08
  EXPECT_EQ(b.y, 13u);
  EXPECT_EQ(b.h, 8u);
  EXPECT_EQ(b.w, 20u);
  EXPECT_EQ(b.line, 1u);
  EXPECT_EQ((*got)[2].line, 9u);  // a rectangle number without a rectangle: no band
  EXPECT_EQ((*got)[2].h, 1u);

  rec.error = ocr::OcrError{"failed", ""};
  EXPECT_FALSE(ocr::recognize_regions(rec, pic, rects).has_value());
}

TEST(InkBand, RowsOfLightText) {
  auto pic = solid(50, 30, 0, 0, 0);
  fill_rect(pic, 5, 10, 20, 6, 255);  // 20 light pixels per row, rows 10..15
  fill_rect(pic, 5, 16, 4, 1, 255);   // a thin row: 4 * 4 < 20, outside the band's end
  fill_rect(pic, 5, 8, 3, 1, 255);    // 3 pixels: not above 3, does not start the band
  const auto band = speaker::ink_band(pic, {0, 0, 50, 30});
  ASSERT_TRUE(band.has_value());
  EXPECT_DOUBLE_EQ(band->first, 10);
  EXPECT_DOUBLE_EQ(band->second, 6);

  const auto counts = ocr::row_light_counts(pic, {0, 28, 50, 10});  // cut to the picture's bottom
  EXPECT_EQ(counts.size(), 2u);
  EXPECT_FALSE(speaker::ink_band(solid(50, 30, 0, 0, 0), {0, 0, 50, 30}).has_value());
  EXPECT_FALSE(speaker::ink_band(pic, {0, 40, 50, 30}).has_value());  // below the picture
  EXPECT_FALSE(speaker::ink_band(pic, {50, 0, 10, 30}).has_value());  // right of the picture

  // an all-white 10 x 20 rectangle at row 100: every row is full, the band is the whole rectangle
  auto tall = solid(40, 160, 0, 0, 0);
  fill_rect(tall, 12, 100, 10, 20, 255);
  const auto white = speaker::ink_band(tall, {12, 100, 10, 20});
  ASSERT_TRUE(white.has_value());
  EXPECT_DOUBLE_EQ(white->first, 100);
  EXPECT_DOUBLE_EQ(white->second, 20);
  // The two edges are found differently: a row of 5 light pixels above a band whose fullest row has 40 starts the
  // extent (more than 3), while the same row below it does not end it (5 * 4 < 40).
  struct EdgeCase {
    const char* where;
    std::uint32_t thin_row;
    double top, height;
  } edges[] = {{"above the band", 9, 9, 7}, {"below the band", 16, 10, 6}};
  for (const EdgeCase& c : edges) {
    auto band_pic = solid(60, 30, 0, 0, 0);
    fill_rect(band_pic, 5, 10, 40, 6, 255);  // rows 10..15, 40 light pixels each
    fill_rect(band_pic, 5, c.thin_row, 5, 1, 255);
    const auto extent = speaker::ink_band(band_pic, {0, 0, 60, 30});
    ASSERT_TRUE(extent.has_value()) << c.where;
    EXPECT_DOUBLE_EQ(extent->first, c.top) << c.where;
    EXPECT_DOUBLE_EQ(extent->second, c.height) << c.where;
  }

  // A light pixel needs 299 R + 587 G + 114 B above 164999.
  auto edge = solid(10, 4, 165, 165, 165);  // 165000: light
  EXPECT_EQ(ocr::row_light_counts(edge, {0, 0, 10, 1})[0], 10u);
  auto dim = solid(10, 4, 164, 165, 166);  // 164815: just below
  EXPECT_EQ(ocr::row_light_counts(dim, {0, 0, 10, 1})[0], 0u);
}

}  // namespace

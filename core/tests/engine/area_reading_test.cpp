// Area reading for the pass: the fingerprint, the reuse rules of the cache, and the upward bands of a stretched area
// read with a scripted recogniser.

#include "engine/area_reading.h"

#include <gtest/gtest.h>

#include "engine/context.h"
#include "support.h"

namespace {

using ocr::OcrWord;

struct Frame {
  std::uint32_t w, h;
  std::vector<std::uint8_t> px;
  Frame(std::uint32_t w_, std::uint32_t h_, std::uint8_t grey) : w(w_), h(h_), px(std::size_t{w_} * h_ * 4, grey) {}
  void set(std::uint32_t x, std::uint32_t y, std::uint8_t grey) {
    std::uint8_t* p = &px[(std::size_t{y} * w + x) * 4];
    p[0] = p[1] = p[2] = grey;
  }
};

config::Area area_at(double x, double y, double w, double h) {
  config::Area a;
  a.id = "subtitles";
  a.x = x;
  a.y = y;
  a.w = w;
  a.h = h;
  return a;
}

TEST(AreaFingerprint, NarrowAreaStillHas64ColumnsAndPastTheEdgeReadsZero) {
  Frame f(100, 20, 255);
  // 40 px wide from x = 80: the grid is widened to 64 one-pixel columns, of which only 20 lie in the frame.
  auto grid = engine::area_luma_grid(f.px, f.w, f.h, area_at(0.8, 0.0, 0.4, 1.0));
  ASSERT_EQ(grid.size(), engine::kFingerprintCells);
  for (std::size_t row = 0; row < 8; ++row)
    for (std::size_t col = 0; col < 64; ++col) EXPECT_EQ(grid[row * 64 + col], col < 20 ? 255 : 0) << row << "," << col;
  // The same frame with a short buffer gives no fingerprint rather than a read past its end.
  EXPECT_TRUE(engine::area_luma_grid(std::span(f.px).first(100), f.w, f.h, area_at(0, 0, 1, 1)).empty());
}

TEST(AreaFingerprint, LumaWeightsAndSampling) {
  // A 128 x 16 frame read whole: each cell is 2 x 2 pixels and only its top-left pixel is sampled.
  Frame f(128, 16, 0);
  std::uint8_t* p = &f.px[0];
  p[0] = 100, p[1] = 50, p[2] = 20;  // (300 + 300 + 20) / 10 = 62
  f.set(1, 0, 250);                  // not sampled
  auto grid = engine::area_luma_grid(f.px, f.w, f.h, area_at(0, 0, 1, 1));
  EXPECT_EQ(grid[0], 62);
  EXPECT_EQ(grid[1], 0);
}

class AreaCache : public ::testing::Test {
 protected:
  test_support::TestClock clock;
  engine::EngineContext context{clock.clock()};
  Frame frame{128, 16, 100};  // whole-frame area: each cell's byte is its top-left pixel's grey
  config::Area area = area_at(0, 0, 1, 1);
  std::vector<OcrWord> words{OcrWord{"Hello", 1, 2, 3, 4, 0, 0}};

  void remember() { engine::remember_area_reading(context, "subtitles", frame.px, frame.w, frame.h, area, words, false); }
  bool reused(const Frame& f) {
    auto r = engine::reuse_area_reading(context, "subtitles", f.px, f.w, f.h, area);
    if (r) {
      EXPECT_EQ(r->first, words);
      EXPECT_FALSE(r->second);
    }
    return r.has_value();
  }
  void bump_cells(Frame& f, std::size_t first, std::size_t count, int by) {
    for (std::size_t c = first; c < first + count; ++c)
      f.set(static_cast<std::uint32_t>(c % 64 * 2), static_cast<std::uint32_t>(c / 64 * 2),
            static_cast<std::uint8_t>(100 + by));
  }
};

TEST_F(AreaCache, FreshForTwoSecondsAndNotRenewedByAReuse) {
  EXPECT_FALSE(reused(frame));  // nothing stored
  remember();
  clock.advance(std::chrono::seconds(2));
  EXPECT_TRUE(reused(frame));
  clock.advance(std::chrono::nanoseconds(1));
  EXPECT_FALSE(reused(frame));

  remember();
  clock.advance(std::chrono::milliseconds(1500));
  EXPECT_TRUE(reused(frame));
  clock.advance(std::chrono::milliseconds(600));  // 2.1 s after the store, whatever the reuse in between
  EXPECT_FALSE(reused(frame));
  EXPECT_EQ(engine::reuse_area_reading(context, "help", frame.px, frame.w, frame.h, area), std::nullopt);
}

TEST_F(AreaCache, DifferenceLimits) {
  remember();
  // Changed cells as runs: `count` cells from column `col` of each row from `row` to `row + rows - 1`, by `by`.
  struct Run {
    std::size_t row, rows, col, count;
    int by;
  };
  struct Case {
    const char* what;
    std::vector<Run> runs;
    bool reuse;
  } cases[] = {
      {"mean 2.0 over the grid and each row, maximum 18", {{0, 8, 0, 7, 18}, {0, 8, 7, 1, 2}}, true},
      {"mean above 2.0", {{0, 8, 0, 7, 18}, {0, 8, 7, 1, 3}}, false},
      {"one cell by 19", {{4, 1, 44, 1, 19}}, false},
      {"one cell by -18", {{4, 1, 44, 1, -18}}, true},
      // A line of text appearing on a still picture: a band across one row, small over the whole grid.
      {"one row's mean above 2.0, the grid's 0.5, maximum 13", {{3, 1, 20, 20, 13}}, false},
      {"one row's mean 2.0", {{3, 1, 20, 8, 16}}, true},
  };
  for (const auto& c : cases) {
    Frame f = frame;
    for (const Run& r : c.runs)
      for (std::size_t row = r.row; row < r.row + r.rows; ++row) bump_cells(f, row * 64 + r.col, r.count, r.by);
    EXPECT_EQ(reused(f), c.reuse) << c.what;
  }
}

// A frame whose rows carry their own number, so that a scripted reader sees where each band starts.
struct Bands {
  Frame frame{200, 1000, 0};
  std::vector<std::vector<OcrWord>> script;  // words per band, in band order
  std::vector<bool> sure;                    // per band; true when missing
  std::vector<std::uint32_t> tops;           // the frame row of each band's top, as read
  Bands() {
    for (std::uint32_t y = 0; y < frame.h; ++y)
      for (std::uint32_t x = 0; x < frame.w; ++x) {
        std::uint8_t* p = &frame.px[(std::size_t{y} * frame.w + x) * 4];
        p[0] = static_cast<std::uint8_t>(y % 256);
        p[1] = static_cast<std::uint8_t>(y / 256);
      }
  }
  engine::BandReader reader() {
    return [this](const ocr::RgbaPicture& band) -> std::optional<std::pair<std::vector<OcrWord>, bool>> {
      tops.push_back(band.rgba[0] + 256u * band.rgba[1]);
      std::size_t i = tops.size() - 1;
      bool s = i < sure.size() ? sure[i] : true;
      return std::pair{i < script.size() ? script[i] : std::vector<OcrWord>{}, s};
    };
  }
  engine::AreaReading read(const config::Area& area, const config::Area& read_area) {
    return engine::read_area_text(reader(), frame.px, frame.w, frame.h, area, read_area);
  }
};

// A line of three words at band row y.
std::vector<OcrWord> text_line(std::uint32_t y, std::uint32_t line) {
  return {OcrWord{"Where", 20, y, 50, 20, line, 0}, OcrWord{"are", 75, y, 30, 20, line, 0},
          OcrWord{"you", 110, y, 30, 20, line, 0}};
}
std::vector<OcrWord> lines_at(std::initializer_list<std::uint32_t> ys) {
  std::vector<OcrWord> out;
  std::uint32_t n = 0;
  for (auto y : ys) {
    auto l = text_line(y, n++);
    out.insert(out.end(), l.begin(), l.end());
  }
  return out;
}

TEST(AreaBands, UnstretchedAreaIsOneBand) {
  Bands b;
  b.script = {lines_at({10, 40, 70})};
  auto area = area_at(0.1, 0.8, 0.8, 0.1);
  auto r = b.read(area, area);
  EXPECT_EQ(b.tops, (std::vector<std::uint32_t>{800}));
  EXPECT_EQ(r.words, b.script[0]);  // no offset: the band is the read area
  ASSERT_TRUE(r.picture);
  EXPECT_EQ(r.picture->height, 100u);
  EXPECT_TRUE(r.sure);
}

TEST(AreaBands, GrowthGoesUpToTheReadAreasTop) {
  Bands b;
  auto area = area_at(0.1, 0.8, 0.8, 0.1);
  auto read_area = area_at(0.1, 0.5, 0.8, 0.4);
  // Band 0 (rows 800..900, 300 below the read area's top): three lines up to its top, so the text goes on above.
  // Band 1 (from row 675): four lines, the lowest at row 302 overlapping band 0's top line (row 310).
  // Band 2 (from row 550): four more lines. Band 3 starts at the read area's top and ends the growth.
  b.script = {lines_at({10, 40, 70}), lines_at({15, 45, 75, 105, 127}), lines_at({15, 45, 75, 105})};
  b.sure = {true, false, true, true};
  auto r = b.read(area, read_area);
  EXPECT_EQ(b.tops, (std::vector<std::uint32_t>{800, 675, 550, 500}));
  EXPECT_FALSE(r.sure);
  ASSERT_TRUE(r.picture);
  EXPECT_EQ(r.picture->height, 400u);

  std::vector<std::pair<std::uint32_t, std::uint32_t>> rows;  // (y, line) of each first word of a line
  for (const auto& w : r.words)
    if (w.text == "Where") rows.emplace_back(w.y, w.line);
  // Band 0's top line (row 310) gave way to band 1's reading of it at row 302; band 1's lines sit 175 lower than
  // read and carry 10000 more, band 2's 50 lower and 20000 more.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> want{{340, 1},     {370, 2},     {190, 10000}, {220, 10001},
                                                             {250, 10002}, {280, 10003}, {302, 10004}, {65, 20000},
                                                             {95, 20001},  {125, 20002}, {155, 20003}};
  EXPECT_EQ(rows, want);
}

TEST(AreaBands, TextEndingBelowTheTopStopsTheGrowth) {
  Bands b;
  // One line at the bottom of band 0, far below its top (centre 80 against 3 x 20): nothing goes on above.
  b.script = {lines_at({70})};
  b.read(area_at(0.1, 0.8, 0.8, 0.1), area_at(0.1, 0.5, 0.8, 0.4));
  EXPECT_EQ(b.tops, (std::vector<std::uint32_t>{800}));
}

TEST(AreaBands, FailedFirstCrop) {
  Bands b;
  auto tiny = area_at(0.1, 0.8, 0.001, 0.1);
  auto r = b.read(tiny, tiny);
  EXPECT_TRUE(r.words.empty());
  EXPECT_FALSE(r.picture);
  EXPECT_TRUE(r.sure);
  EXPECT_TRUE(b.tops.empty());
}

}  // namespace

/*
 * Checks colour and edge measurements on small painted frames whose expected values can be worked
 * out by hand. The fixed cases pin medians, orderings, sampling steps, thresholds and reach, often
 * with two inputs on either side of a limit. The last test runs the measurements on random frames
 * with boxes at and past the edges. Where a box lies inside the frame, it also compares the blue
 * test and the bubble probe with blue_unchecked and bubble_unchecked, plain versions that leave
 * most frame checks to their caller.
 */
#include "phone/probes.h"

#include <gtest/gtest.h>

#include <random>

#include "paint.h"
#include "phone/colours.h"
#include "phone/orderings.h"
#include "phone/outline.h"
#include "phone/prompts.h"

namespace {

using phone::PhoneRect;
using phone::Rgb;
using phone_test::Paint;

TEST(PhoneProbes, MedianColour) {
  // Each channel gets its own median, and an even count takes the upper middle value: 20 of {10,
  // 20}, 200 of {100, 200}, 40 of {30, 40}. The result need not be a colour from the list.
  EXPECT_EQ(phone::median_colour({{10, 200, 30}, {20, 100, 40}}), (Rgb{20, 200, 40}));
  EXPECT_EQ(phone::median_colour({}), (Rgb{0, 0, 0}));
  EXPECT_EQ(phone::median_colour({{1, 2, 3}}), (Rgb{1, 2, 3}));
  // Longer lists take the selection path: compare with each channel sorted on its own.
  std::mt19937 rng(7);
  for (std::size_t n : {20u, 21u, 64u, 301u}) {
    std::vector<Rgb> cs;
    std::vector<std::uint32_t> r, g, b;
    for (std::size_t i = 0; i < n; ++i) {
      cs.push_back({static_cast<std::uint32_t>(rng() % 256), static_cast<std::uint32_t>(rng() % 256),
                    static_cast<std::uint32_t>(rng() % 256)});
      r.push_back(cs.back().r);
      g.push_back(cs.back().g);
      b.push_back(cs.back().b);
    }
    std::sort(r.begin(), r.end());
    std::sort(g.begin(), g.end());
    std::sort(b.begin(), b.end());
    EXPECT_EQ(phone::median_colour(cs), (Rgb{r[n / 2], g[n / 2], b[n / 2]})) << n;
  }
}

TEST(PhoneProbes, ColourOrderings) {
  // Channel 1 is green. The two colours with green 10 must keep their input order, so the sort has
  // to be stable.
  std::vector<Rgb> by_green{{200, 10, 0}, {0, 10, 255}, {5, 3, 5}};
  phone::sort_rgb_by_channel_l64(by_green, 1);
  EXPECT_EQ(by_green, (std::vector<Rgb>{{5, 3, 5}, {200, 10, 0}, {0, 10, 255}}));
  // The farthest comes first, measured by the largest channel difference: 80, then 70 and 70 in
  // input order, then 0. A sum of the differences would put {30, 160, 150} first with 180.
  std::vector<Rgb> by_distance{{100, 100, 100}, {30, 160, 150}, {100, 20, 100}, {170, 100, 100}};
  phone::sort_rgb_by_distance(by_distance, {100, 100, 100});
  EXPECT_EQ(by_distance, (std::vector<Rgb>{{100, 20, 100}, {30, 160, 150}, {170, 100, 100}, {100, 100, 100}}));
}

TEST(PhoneProbes, EdgeTone) {
  const PhoneRect phone{40, 10, 90, 60};
  Paint f(200, 100);
  // A bright-neutral screen from column 55: each row's first one is at 55, the colour 6 further is taken.
  f.rect(55, 0, 100, 100, {200, 202, 204});
  f.rect(61, 0, 1, 100, {210, 212, 214});
  EXPECT_EQ(phone::unpack(phone::edge_tone(f.px, f.w, f.h, phone, 0, 40)), (Rgb{210, 212, 214}));
  // No bright-neutral pixel in the left third (columns 40 .. 69): the median of column 46 on every second row.
  Paint dark(200, 100);
  const std::uint32_t shades[] = {10, 80, 30, 50, 70, 20, 60, 40, 90, 0};
  // Odd rows hold the shades 80, 50, 20, 40 and 0, so a probe that read every row would get 50
  // instead of 60.
  for (std::uint32_t y = 0; y < 100; ++y) dark.set(46, y, {shades[y % 10], 5, 7});
  // rows 20, 22, ..., 38: shades 10, 30, 70, 60, 90, 10, 30, 70, 60, 90 -> index 5 of the sorted list is 60
  EXPECT_EQ(phone::unpack(phone::edge_tone(dark.px, dark.w, dark.h, phone, 20, 40)), (Rgb{60, 5, 7}));
  // Rows past the frame read its last row; a short buffer gives black.
  EXPECT_EQ(phone::unpack(phone::edge_tone(f.px, f.w, f.h, {40, 90, 90, 60}, 150, 400)), (Rgb{210, 212, 214}));
  EXPECT_EQ(phone::edge_tone(std::span(f.px).first(100), f.w, f.h, phone, 0, 40), 0u);
}

TEST(PhoneProbes, BoxIsBlue) {
  for (std::uint32_t blues : {2u, 3u}) {
    Paint f(100, 20, {200, 200, 200});
    // Samples lie two columns apart, so the blue pixels sit on columns 10, 12 and 14. Three of ten
    // samples are just enough; two are not.
    for (std::uint32_t k = 0; k < blues; ++k) f.set(10 + 2 * k, 5, {20, 60, 200});  // 10 samples in one row
    EXPECT_EQ(phone::box_is_blue(f.px, f.w, f.h, {10, 5, 20, 1}), blues == 3) << blues;
  }
  Paint f(100, 20, {20, 60, 200});
  EXPECT_FALSE(phone::box_is_blue(f.px, f.w, f.h, {10, 5, 0, 8}));
  EXPECT_TRUE(phone::box_is_blue(f.px, f.w, f.h, {10, 5, 20, 8}));
  // Rows below the frame count as samples that are not blue.
  EXPECT_TRUE(phone::box_is_blue(f.px, f.w, f.h, {10, 10, 20, 20}));
  // Sampled rows 10 to 18 are blue in both boxes. That is 5 of 10 rows for the height of 20, but 5
  // of 100 here, below three tenths.
  EXPECT_FALSE(phone::box_is_blue(f.px, f.w, f.h, {10, 10, 20, 200}));
}

TEST(PhoneProbes, BubbleAroundProbesAsFarAsThreeQuartersOfTheHeight) {
  struct Case {
    std::uint32_t h, reach;  // the box's height, the hit's distance from the box
    bool found;
  };
  // Steps count from 0, so a limit of 12 rows for height 16 still finds a hit at 11 but not at 12.
  // Height 20 allows 15 rows, which makes 14 the last distance found.
  for (const Case& k : {Case{16, 11, true}, Case{16, 12, false}, Case{20, 14, true}, Case{20, 15, false}}) {
    Paint f(200, 200, {230, 230, 230});
    const PhoneRect box{60, 80, 40, k.h};
    f.rect(0, 80 - 1 - k.reach, 200, 1, {60, 60, 200});
    f.rect(0, 80 + k.h + k.reach, 200, 1, {60, 60, 200});
    const auto r = phone::bubble_around(f.px, f.w, f.h, box, phone::pack({230, 230, 230}), {0, 0, 200, 200});
    ASSERT_EQ(r.has_value(), k.found) << k.h << " " << k.reach;
    // The distance is a sum over four probes, up and down in two columns, and each one stops after
    // the same reach.
    if (r) { EXPECT_EQ(*r, (phone::BubbleProbe{{60, 60, 200}, 4 * k.reach})); }
  }
  // Rows outside the bounds are stepped over without a test.
  Paint f(200, 200, {230, 230, 230});
  f.rect(0, 71, 200, 1, {0, 0, 0});
  f.rect(0, 110, 200, 1, {60, 60, 200});
  const auto all = phone::bubble_around(f.px, f.w, f.h, {60, 80, 40, 20}, phone::pack({230, 230, 230}), {0, 0, 200, 200});
  ASSERT_TRUE(all);
  EXPECT_EQ(all->distance, 2u * 8 + 2 * 10);  // rows 71 above, 110 below
  // Bounds from row 72 hide the dark row 71, so the upward probes find nothing. One direction
  // without a hit voids the whole result, even though row 110 is still in reach.
  EXPECT_FALSE(phone::bubble_around(f.px, f.w, f.h, {60, 80, 40, 20}, phone::pack({230, 230, 230}), {0, 72, 200, 100}));
  // A probe column past the frame's width gives nothing.
  EXPECT_FALSE(phone::bubble_around(f.px, f.w, f.h, {190, 80, 60, 20}, 0, {0, 0, 200, 200}));
}

TEST(PhoneProbes, ColourRuns) {
  const Rgb A{250, 250, 250}, B{20, 20, 20};
  struct Case {
    std::string seq;
    phone::ColourRun run;
  };
  // The length runs up to the last A, with shorter stretches of B counted in: ABBABBB gives 4.
  // Three Bs in a row end the run and set the flag, but with no A before them the result is
  // {false, 0}.
  const Case cases[] = {
      {"AABBB", {true, 2}},
      {"ABBABBB", {true, 4}},
      {"BBBB", {false, 0}},
      {"AAAA", {false, 4}},   // the bounds end the run
      {"AABBAB", {false, 5}},
  };
  for (const Case& c : cases) {
    Paint f(20, 3, {0, 0, 0});
    // The walk starts at column 1 and counts from the next pixel, so the sequence begins at column
    // 2. The right bound, 2 + size, is exclusive and keeps the black pixels behind the sequence
    // out.
    for (std::size_t i = 0; i < c.seq.size(); ++i) f.set(2 + i, 1, c.seq[i] == 'A' ? A : B);
    const auto run = phone::colour_run_along(f.px, f.w, f.h, 1, 1, 1, 0, 100, 0, 0, 2 + c.seq.size(), 3, A, B);
    EXPECT_EQ(run, c.run) << c.seq;
  }
  Paint f(20, 3, A);
  EXPECT_EQ(phone::colour_run_along(f.px, f.w, f.h, 1, 1, 1, 0, 0, 0, 0, 20, 3, A, B), (phone::ColourRun{false, 0}));
  EXPECT_EQ(phone::colour_run_along(f.px, f.w, f.h, 1, 1, 1, 0, 5, 0, 0, 20, 3, A, B), (phone::ColourRun{false, 5}));
  // Here neither the 50 steps nor the bounds stop the walk but the frame: columns 2 to 19 make 18
  // pixels.
  EXPECT_EQ(phone::colour_run_along(f.px, f.w, f.h, 1, 1, 1, 0, 50, -5, 0, 500, 3, A, B), (phone::ColourRun{false, 18}));
}

TEST(PhoneProbes, RowLumaClampsIntoTheFrame) {
  Paint f(4, 2, {0, 0, 0});
  f.set(3, 1, {100, 200, 50});
  // Row 9 reads the last row, 1, and columns 2 to 5 read 2, 3, 3 and 3, so the one lit pixel shows
  // up three times.
  EXPECT_EQ(phone::row_luma(f.px, f.w, f.h, 9, 2, 6), (std::vector<std::uint32_t>{0, 155, 155, 155}));
  EXPECT_TRUE(phone::row_luma(f.px, f.w, f.h, 0, 3, 3).empty());
}

TEST(PhoneProbes, EdgeWalkersCrossFiveDarkPixelsNotSix) {
  for (int gap : {5, 6}) {
    // Along a row: bright from 10 to 20, `gap` dark pixels, one bright pixel, dark again.
    Paint f(60, 60, {0, 0, 0});
    const Rgb lit{200, 200, 200};
    f.rect(10, 0, 11, 60, lit);
    f.rect(21 + gap, 0, 1, 60, lit);
    const std::vector<std::int64_t> rows{5, 30};
    const std::int64_t far = 21 + gap;
    // The result is the last bright position for each row in the list, not the first dark one.
    // With a gap of 5 the lone bright pixel at 26 is reached; with 6 the walk stays at 20.
    EXPECT_EQ(phone::bright_edge_right(f.px, f.w, f.h, rows, 12, 59, 100),
              (std::vector<std::int64_t>(2, gap == 5 ? far : 20)));
    // The same mirrored: walking left from 49.
    Paint m(60, 60, {0, 0, 0});
    m.rect(39, 0, 11, 60, lit);
    m.rect(38 - gap, 0, 1, 60, lit);
    EXPECT_EQ(phone::bright_edge_left(m.px, m.w, m.h, rows, 47, -10, 100),
              (std::vector<std::int64_t>(2, gap == 5 ? 38 - gap : 39)));
    // Columns: the picture turned.
    Paint t(60, 60, {0, 0, 0});
    t.rect(0, 10, 60, 11, lit);
    t.rect(0, 21 + gap, 60, 1, lit);
    EXPECT_EQ(phone::bright_edge_down(t.px, t.w, t.h, rows, 12, 500, 100),
              (std::vector<std::int64_t>(2, gap == 5 ? far : 20)));
    // This walk starts on the lone bright line, so a gap of 6 leaves it where it began.
    EXPECT_EQ(phone::bright_edge_up(t.px, t.w, t.h, rows, far, 0, 100),
              (std::vector<std::int64_t>(2, gap == 5 ? 10 : far)));
  }
  Paint f(60, 60, {200, 200, 200});
  // A start already past the limit comes back unchanged. The next two limits lie outside the frame
  // and are cut to its last and first column.
  EXPECT_EQ(phone::bright_edge_right(f.px, f.w, f.h, {1}, 30, 20, 100), (std::vector<std::int64_t>{30}));
  EXPECT_EQ(phone::bright_edge_right(f.px, f.w, f.h, {1}, 30, 500, 100), (std::vector<std::int64_t>{59}));
  EXPECT_EQ(phone::bright_edge_left(f.px, f.w, f.h, {1}, 30, -4, 100), (std::vector<std::int64_t>{0}));
}

// The blue test and the bubble probe as they read before the frame checks, for boxes inside the frame.
bool blue_unchecked(const Paint& f, const PhoneRect& b) {
  // Columns are cut to the frame but rows are not, so the caller must pass a box whose bottom lies
  // inside it.
  const std::uint32_t right = std::min(b.x + b.w, f.w);
  const std::uint32_t cols = right > b.x ? (right - b.x + 1) / 2 : 0, rows = (b.h + 1) / 2;
  std::uint32_t n = 0, blue = 0;
  for (std::uint32_t i = 0; i < rows; ++i) {
    for (std::uint32_t j = 0; j < cols; ++j) {
      const auto p = phone::pixel_at(f.px, f.w, b.x + 2 * j, b.y + 2 * i);
      ++n;
      blue += p.b >= 141 && int(p.b) - int(p.r) >= 101;
    }
  }
  // This is the three-tenths share in whole numbers: 3 of 10 gives 30 >= 30. Without n > 0 an
  // empty box would pass as 0 >= 0.
  return n > 0 && 10 * blue >= 3 * n;
}

std::optional<phone::BubbleProbe> bubble_unchecked(const Paint& f, const PhoneRect& b, Rgb c, const PhoneRect& bounds) {
  // The reach is three quarters of the height but at least 12 rows: 12 for height 16, 15 for
  // height 20.
  const std::uint32_t L = 3 * b.h / 4 >= 13 ? 3 * b.h / 4 : 12;
  std::vector<Rgb> hits;
  std::uint32_t sum = 0;
  for (std::uint32_t col : {b.x + b.w / 4, b.x + b.w / 2}) {
    if (col >= f.w) return std::nullopt;
    for (int dir : {-1, 1}) {
      const int from = dir < 0 ? int(b.y) - 1 : int(b.y + b.h);
      bool hit = false;
      for (std::uint32_t k = 0; k < L && !hit; ++k) {
        const int row = from + dir * int(k);
        // Skipped rows still use up a step, so they count towards the distance and the reach. The
        // bounds must lie inside the frame, as the row is not checked against its height.
        if (row < int(bounds.y) || row >= int(bounds.y + bounds.h)) continue;
        const Rgb p = phone::pixel_at(f.px, f.w, col, std::uint32_t(row));
        if (phone::distance(p, c) > 50) {
          hits.push_back(p);
          sum += k;
          hit = true;
        }
      }
      if (!hit) return std::nullopt;
    }
  }
  return phone::BubbleProbe{phone::median_colour(hits), sum};
}

TEST(PhoneProbes, BoxesOnAndBeyondEveryFrameEdge) {
  std::mt19937 rng(1052);
  std::uniform_int_distribution<int> coin(0, 3);
  const Rgb palette[] = {{235, 235, 238}, {40, 120, 240}, {210, 212, 218}, {30, 30, 36}, {255, 255, 255}};
  int compared = 0;
  for (int round = 0; round < 400; ++round) {
    const std::uint32_t w = 20 + rng() % 80, h = 20 + rng() % 80;
    Paint f(w, h, palette[rng() % 5]);
    for (int k = 0; k < 6; ++k) f.rect(rng() % w, rng() % h, rng() % w, rng() % h, palette[rng() % 5]);
    // Boxes that start before, inside or past each edge and may end past it.
    auto coord = [&](std::uint32_t size) -> std::uint32_t {
      switch (coin(rng)) {
        case 0: return 0;
        case 1: return size - 1 - rng() % 3;
        case 2: return size + rng() % 5;
        default: return rng() % size;
      }
    };
    const PhoneRect box{coord(w), coord(h), std::uint32_t(rng() % (w + 10)), std::uint32_t(rng() % (h + 10))};
    const PhoneRect phone_rect{coord(w), coord(h), std::uint32_t(rng() % (w + 10)), std::uint32_t(rng() % (h + 10))};
    // These bounds reach 20 past the frame on purpose, so bubble_around has to respect the frame
    // itself.
    const PhoneRect bounds{0, std::uint32_t(rng() % 5), w + 20, h + 20};
    const Rgb c = palette[rng() % 5];
    // Every measurement runs on an exactly sized buffer; ASan reports any read outside it.
    const std::vector<std::uint8_t> exact = f.px;
    const bool blue = phone::box_is_blue(exact, w, h, box);
    (void)phone::bubble_around(exact, w, h, box, phone::pack(c), bounds);
    (void)phone::piece_colours(exact, w, h, box, phone_rect);
    (void)phone::edge_tone(exact, w, h, phone_rect, box.y, box.y + box.h);
    (void)phone::row_luma(exact, w, h, box.y, box.x, box.x + box.w);
    (void)phone::colour_run_along(exact, w, h, box.x, box.y, 1, 1, 40, -5, -5, w + 5, h + 5, c, palette[0]);
    // One line before the frame, its first, one that may be on either side of the edge, and one
    // past the end.
    const std::vector<std::int64_t> lines{-3, 0, std::int64_t(box.y), std::int64_t(h) + 4};
    (void)phone::bright_edge_left(exact, w, h, lines, std::int64_t(box.x) + 7, -9, 100);
    (void)phone::bright_edge_right(exact, w, h, lines, -4, std::int64_t(w) + 9, 100);
    (void)phone::bright_edge_up(exact, w, h, lines, std::int64_t(box.y) + 7, -9, 100);
    (void)phone::bright_edge_down(exact, w, h, lines, -4, std::int64_t(h) + 9, 100);
    (void)phone::find_screen_corners(exact, w, h, box);
    (void)phone::find_screen_edges(exact, w, h, box);
    (void)phone::find_mark_beside(exact, w, h, box);
    (void)phone::column_colours(exact, w, h, box.x, box.y, 9);
    const bool inside = box.x + box.w <= w && box.y + box.h <= h;
    const PhoneRect inner_bounds{0, 0, w, h};
    if (inside) {
      ++compared;
      // The plain versions can be called only for a box inside the frame, and the bubble probe is
      // repeated with bounds that fit it.
      EXPECT_EQ(blue, blue_unchecked(f, box)) << round;
      EXPECT_EQ(phone::bubble_around(exact, w, h, box, phone::pack(c), inner_bounds),
                bubble_unchecked(f, box, c, inner_bounds))
          << round;
    }
  }
  // Makes sure the random boxes gave enough comparisons, so that the test cannot pass with hardly
  // any box inside.
  EXPECT_GT(compared, 40);
}

}  // namespace

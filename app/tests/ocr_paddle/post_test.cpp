// Detection post-processing and CTC decoding on hand-made model outputs.
#include <gtest/gtest.h>

#include <limits>

#include "ocr_paddle/ctc.h"
#include "ocr_paddle/det_post.h"
#include "ocr_paddle/pipeline.h"

using namespace ocr_paddle;

namespace {

// A probability map with the given rectangles at 0.9, everything else at 0.05.
std::vector<float> prob_map(int w, int h, const std::vector<std::array<int, 4>>& rects) {
  // Cells are stored row by row, y * w + x. A rectangle is x, y, width, height and is written
  // without clipping, so it has to lie inside the map.
  std::vector<float> m(static_cast<std::size_t>(w) * h, 0.05f);
  for (const auto& r : rects) {
    for (int y = r[1]; y < r[1] + r[3]; ++y) {
      for (int x = r[0]; x < r[0] + r[2]; ++x) m[static_cast<std::size_t>(y) * w + x] = 0.9f;
    }
  }
  return m;
}

TEST(DbPost, BoxesAreUnclippedScaledAndInReadingOrder) {
  // Two text kernels on a 160 x 64 map for a 320 x 128 picture; the lower one is given first.
  const std::vector<float> m = prob_map(160, 64, {{20, 40, 60, 8}, {20, 10, 100, 8}});
  // The map is half the picture's size in both directions, so corners come back in picture pixels
  // at twice their map position.
  const auto boxes = db_boxes(m.data(), 160, 64, 320, 128, PipelineSettings{});
  ASSERT_EQ(boxes.size(), 2u);
  // The upper kernel (x 20..119, y 10..17) grows by area * 1.4 / perimeter ~ 5.2 map pixels a side.
  const Quad& top = boxes[0];
  // The left edge is expected at 2 * (20 - 5.2) = 29.6. The tolerance of 3 is in picture pixels,
  // which is 1.5 cells of the map.
  EXPECT_NEAR(top[0].x, 2 * (20 - 5.2), 3);
  EXPECT_NEAR(top[0].y, 2 * (10 - 5.2), 3);
  EXPECT_NEAR(top[2].x, 2 * (119 + 5.2), 3);
  EXPECT_NEAR(top[2].y, 2 * (17 + 5.2), 3);
  EXPECT_LT(top[0].x, top[1].x);  // top-left, top-right, bottom-right, bottom-left
  EXPECT_LT(top[1].y, top[2].y);
  // The lower kernel's box begins near 70 and the upper one ends near 44, so this holds only if
  // the boxes were put in order, as the input named the lower one first.
  EXPECT_GT(boxes[1][0].y, top[3].y - 10);
}

TEST(DbPost, ThresholdsAndTheCandidateLimit) {
  PipelineSettings s;
  // A kernel below the box score threshold is dropped; a kernel of two pixels is too small.
  std::vector<float> m = prob_map(100, 40, {{10, 10, 40, 8}, {70, 10, 2, 2}});
  // Overwrites the whole first kernel (columns 10..49, rows 10..17) with 0.4, so both kernels now
  // fail, each for its own reason, and the result has to be empty.
  for (int y = 10; y < 18; ++y) {
    for (int x = 10; x < 50; ++x) m[static_cast<std::size_t>(y) * 100 + x] = 0.4f;
  }
  EXPECT_TRUE(db_boxes(m.data(), 100, 40, 100, 40, s).empty());
  // Three kernels, but only the first contours up to the limit are looked at.
  const std::vector<float> three = prob_map(100, 60, {{5, 5, 30, 6}, {5, 25, 30, 6}, {5, 45, 30, 6}});
  EXPECT_EQ(db_boxes(three.data(), 100, 60, 100, 60, s).size(), 3u);
  s.max_candidates = 2;
  EXPECT_EQ(db_boxes(three.data(), 100, 60, 100, 60, s).size(), 2u);
  // An empty map may come with a null pointer: with no cells there is nothing to read, and the
  // result is an empty list.
  EXPECT_TRUE(db_boxes(nullptr, 0, 0, 10, 10, s).empty());
}

TEST(DbPost, ReadingOrderPutsNearlyLevelBoxesLeftToRight) {
  const auto box = [](float x, float y) { return Quad{PointF{x, y}, {x + 10, y}, {x + 10, y + 5}, {x, y + 5}}; };
  // The box at x 0 is the leftmost but lies 28 below its nearest neighbour, so it has to come
  // last: position across decides only between nearly level boxes.
  std::vector<Quad> boxes = {box(100, 12), box(0, 40), box(10, 5)};
  sort_boxes(boxes);
  EXPECT_EQ(boxes[0][0].x, 10.0f);  // y 5 and y 12 lie within 10: left first
  EXPECT_EQ(boxes[1][0].x, 100.0f);
  EXPECT_EQ(boxes[2][0].x, 0.0f);
  // The four corners go in out of order and have to come back starting at the top left and running
  // clockwise on a picture whose y grows downwards.
  const Quad q = order_clockwise(Quad{PointF{10, 10}, {0, 10}, {10, 0}, {0, 0}});
  EXPECT_EQ(q, (Quad{PointF{0, 0}, {10, 0}, {10, 10}, {0, 10}}));
}

// Rows of a steps x 4 output: classes blank, 'a', 'b', ' '.
std::vector<float> steps_of(const std::vector<std::array<float, 4>>& rows) {
  std::vector<float> v;
  // Rows are laid end to end, four scores a step, which is the flat layout ctc_decode is given
  // together with the step and class counts.
  for (const auto& r : rows) v.insert(v.end(), r.begin(), r.end());
  return v;
}

// The position in this list is the class index, with the blank's slot included, so a winning class
// looks up its label without a shift.
const std::vector<std::string> kLabels = {"", "a", "b", " "};

// The expected corner is the smallest x and y less 16, while the sides come from the unshifted
// extent: x 20..120 gives 4 and 100. A NaN drops out for its own axis only, so the third outline
// still takes x from 10..30 and y from 40..45. With no points the minimum stays at the largest
// double, and both sides become 1.
TEST(CollectBoxes, CornerMovedUpAndLeftSidesAtLeastOne) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<ocr_paddle::Polygon> outlines = {
      {{20, 30}, {120, 30}, {120, 60}, {20, 60}},
      {{50, 50}},
      {{nan, 40}, {10, nan}, {30, 45}},
      {},
  };
  const auto boxes = ocr_paddle::collect_boxes(outlines);
  ASSERT_EQ(boxes.size(), 4u);
  EXPECT_EQ(boxes[0], (std::array<double, 4>{4, 14, 100, 30}));
  EXPECT_EQ(boxes[1], (std::array<double, 4>{34, 34, 1, 1}));
  EXPECT_EQ(boxes[2], (std::array<double, 4>{-6, 24, 20, 5}));
  const double big = std::numeric_limits<double>::max();
  EXPECT_EQ(boxes[3], (std::array<double, 4>{big - 16, big - 16, 1, 1}));
}

TEST(Ctc, RepeatsMergeBlanksSeparate) {
  // The strongest classes by step are a, a, blank, a, b. The first two steps merge into one
  // character, and the blank keeps the third a apart from them.
  const auto p = steps_of({{0.1f, 0.9f, 0, 0},
                           {0.2f, 0.8f, 0, 0},
                           {0.9f, 0.1f, 0, 0},
                           {0.1f, 0.7f, 0, 0.2f},
                           {0.1f, 0, 0.9f, 0}});
  const CtcLine line = ctc_decode(p.data(), 5, 4, kLabels);
  EXPECT_EQ(line.text, "aab");
  ASSERT_EQ(line.chars.size(), 3u);
  EXPECT_EQ(line.chars[0].first_step, 0);
  EXPECT_EQ(line.chars[0].last_step, 1);
  EXPECT_EQ(line.chars[1].first_step, 3);
  // The merged a counts with 0.9, not with the 0.85 average of its two steps.
  EXPECT_NEAR(line.score, (0.9f + 0.7f + 0.9f) / 3, 1e-6);
  EXPECT_EQ(ctc_decode(p.data(), 0, 4, kLabels).text, "");
}

TEST(Ctc, LikelySpacesInGapsBecomeSpaces) {
  // Blank wins both gaps, steps 1 and 2 and then step 4, so plain decoding yields no space. The
  // space scores differ, though: up to 0.05 in the first gap and 0.001 in the second.
  const auto p = steps_of({{0.1f, 0.9f, 0, 0},
                           {0.95f, 0, 0, 0.05f},
                           {0.99f, 0, 0, 0.002f},
                           {0.1f, 0, 0.9f, 0},
                           {0.999f, 0, 0, 0.001f},
                           {0.1f, 0.9f, 0, 0}});
  EXPECT_EQ(ctc_decode(p.data(), 6, 4, kLabels).text, "aba");
  // The last two arguments are the class of the space and the score it needs within a gap. At 0.01
  // the first gap qualifies and the second does not.
  const CtcLine spaced = ctc_decode(p.data(), 6, 4, kLabels, 3, 0.01f);
  EXPECT_EQ(spaced.text, "a ba");
  ASSERT_EQ(spaced.chars.size(), 4u);
  EXPECT_EQ(spaced.chars[1].first_step, 1);  // where the space was likeliest
  EXPECT_NEAR(spaced.score, 0.9f, 1e-6);     // the inserted space does not count
}

TEST(Ctc, CharacterSpansMeetHalfwayAndStayInside) {
  CtcLine line;
  // Each entry is text, first step, last step. With 8 pixels a step, b covers steps 2 and 3,
  // pixels 16 to 32, which puts its centre at 24.
  line.chars = {{"a", 0, 0}, {"b", 2, 3}, {"c", 6, 6}};
  const auto spans = char_spans(line, 8.0f, 50.0f);
  ASSERT_EQ(spans.size(), 3u);
  // centres 4, 24, 52 -> inner edges 14 and 38; outer edges 4 - 10 and 52 + 14, cut to [0, 50].
  EXPECT_FLOAT_EQ(spans[0].first, 0.0f);
  EXPECT_FLOAT_EQ(spans[0].second, 14.0f);
  EXPECT_FLOAT_EQ(spans[1].first, 14.0f);
  EXPECT_FLOAT_EQ(spans[1].second, 38.0f);
  EXPECT_FLOAT_EQ(spans[2].first, 38.0f);
  EXPECT_FLOAT_EQ(spans[2].second, 50.0f);
}

TEST(Ctc, CharacterListLines) {
  // The carriage return of a CRLF line end is not part of the label.
  EXPECT_EQ(read_char_list("a\nb\r\nc"), (std::vector<std::string>{"a", "b", "c"}));
  // An empty line stays as an entry, since dropping it would shift the index of the labels after
  // it. The newline that ends the last line starts no further entry.
  EXPECT_EQ(read_char_list("a\n\n"), (std::vector<std::string>{"a", ""}));
  EXPECT_TRUE(read_char_list("").empty());
}

}  // namespace

// Runs are half-open index ranges into the ascending ratios, listed from the wide end. A crop
// joins while its ratio is at least 7/8 of the run's widest: 7 joins 8, but 8 stays out of a run
// led by 10 although 9 is in it. When the batch limit cuts, the leftover short run is at the
// narrow end.
TEST(RecBatches, CropsOfAboutOneWidthShareARunWidestFirst) {
  using Runs = std::vector<std::pair<std::size_t, std::size_t>>;
  struct Case {
    const char* what;
    std::vector<double> ratios;  // ascending
    std::size_t max_batch;
    Runs want;
  };
  const Case cases[] = {
      {"nothing to read", {}, 6, {}},
      {"one crop", {12.0}, 6, {{0, 1}}},
      {"a subtitle's long and short line run apart", {8.0, 15.0}, 6, {{1, 2}, {0, 1}}},
      {"equal widths run together", {6.67, 6.67, 6.67}, 6, {{0, 3}}},
      {"at exactly the share they still share", {7.0, 8.0}, 6, {{0, 2}}},
      {"the batch limit splits equal widths", {10.0, 10.0, 10.0, 10.0, 10.0}, 2, {{3, 5}, {1, 3}, {0, 1}}},
      {"a limit of 0 counts as 1", {10.0, 10.0}, 0, {{1, 2}, {0, 1}}},
      {"a run is measured from its widest crop", {8.0, 9.0, 10.0}, 6, {{1, 3}, {0, 1}}},
  };
  for (const Case& c : cases) {
    // Names the table row in a failure message, as the loop itself would not tell which case
    // broke.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ocr_paddle::rec_batches(c.ratios, c.max_batch), c.want);
  }
}

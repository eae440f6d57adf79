/*
 * Checks the pixel tests that run on a frame and the word comparison used on recognised text.
 * Synthetic frames give each pixel a value computed from its position, so an expected sample
 * reveals exactly which pixel was read. Crops of a frame produce looks, and the same rectangle is
 * later compared with such a look, either by mean difference or by counting strong differences.
 * The remaining tests cover the peaks of pixel rows, frames without usable pixels, and how texts
 * are split into words and matched.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_set>
#include <vector>

#include "frame_helpers.h"
#include "screens/frame_tests.h"

namespace {

using screens::Look;
using screens::Rect;
using screens_test::TestFrame;

// The samples start at the edge of the middle 80 % and step by 8 in both directions. In a 100 x
// 100 frame that is 10, 18, and so on up to 82, which is why x % 8 == 2 marks a sampled column. In
// a 10 x 10 frame the range 1 to 8 leaves a single sample at (1, 1). When no sample exists the
// answer is false, not dark.
TEST(FrameIsDark, SamplesEvery8thPixelOfTheMiddle) {
  struct Case {
    const char* name;
    TestFrame frame;
    bool dark;
  };
  // Paints white where bright returns true and black elsewhere. The second case below therefore
  // makes everything white except (1, 1).
  auto black_but = [](std::uint32_t w, std::uint32_t h, auto bright) {
    return TestFrame::grey(w, h, [&](std::uint32_t x, std::uint32_t y) { return bright(x, y) ? 255 : 0; });
  };
  TestFrame blue24 = TestFrame::grey(40, 40, [](auto, auto) { return 0; });
  // Copied for its size only; the loop overwrites every pixel of both frames. Darkness goes by the
  // brightest channel and not by the grey value: red 25 has a grey value of just 7, yet it already
  // counts as not dark, while 24 still does.
  TestFrame red25 = blue24;
  for (std::uint32_t y = 0; y < 40; ++y) {
    for (std::uint32_t x = 0; x < 40; ++x) blue24.set(x, y, 0, 0, 24), red25.set(x, y, 25, 0, 0);
  }
  const Case cases[] = {
      {"1 pixel high: no rows", black_but(100, 1, [](auto, auto) { return false; }), false},
      {"10 x 10: only (1, 1) counts, black", black_but(10, 10, [](auto x, auto y) { return x != 1 || y != 1; }), true},
      {"10 x 10: only (1, 1) counts, white", black_but(10, 10, [](auto x, auto y) { return x == 1 && y == 1; }), false},
      {"bright border outside the middle 80 %",
       black_but(100, 100, [](auto x, auto y) { return x < 10 || y < 10 || x >= 90 || y >= 90; }), true},
      {"bright between the sampled rows and columns",
       black_but(100, 100, [](auto x, auto y) { return x % 8 != 2 || y % 8 != 2; }), true},
      {"one sampled row bright", black_but(100, 100, [](auto, auto y) { return y == 18; }), false},
      {"brightest channel 24", blue24, true},
      {"brightest channel 25", red25, false},
  };
  for (const auto& c : cases) EXPECT_EQ(screens::frame_is_dark(c.frame.view()), c.dark) << c.name;
}

TEST(Looks, SampleTheCentresOfAGridOverTheRectangle) {
  const auto f = TestFrame::grey(256, 128, [](auto x, auto y) { return (x + y) % 256; });
  // x0 = 32, y0 = 32, 96 x 64 pixels: rows 32 + (2j + 1) * 64 / 12, columns 32 + 2 (2k + 1)
  const Look small = screens::crop_small(f.view(), {0.125, 0.25, 0.375, 0.5});
  ASSERT_EQ(small.size(), screens::kSmallLook);
  // The small grid has 24 columns and 6 rows, stored row by row, so index 24 starts the second
  // row. Its y is 32 + 3 * 64 / 12 = 48. The first row lies at 32 + 64 / 12 = 37.33, cut down to
  // 37, and the last at 90.67, cut down to 90.
  EXPECT_EQ(small[0], 34 + 37);
  EXPECT_EQ(small[1], 38 + 37);
  EXPECT_EQ(small[24], 34 + 48);
  EXPECT_EQ(small[143], 126 + 90);

  // the whole frame on the large grid: rows and columns 2 (2j + 1)
  const Look large = screens::crop_region(f.view(), {0, 0, 1, 1});
  ASSERT_EQ(large.size(), screens::kLargeLook);
  // Here the grid is 64 columns by 32 rows. Index 63 ends the first row at x = 254, index 64
  // begins the second at y = 6, and index 2047 is the pixel (254, 126). The remainder mirrors the
  // wrap in the frame's own values.
  EXPECT_EQ(large[0], 2 + 2);
  EXPECT_EQ(large[63], (254 + 2) % 256);
  EXPECT_EQ(large[64], 2 + 6);
  EXPECT_EQ(large[2047], (254 + 126) % 256);

  // The value equals the column, so first and last show directly which columns were read.
  const auto column = TestFrame::grey(100, 10, [](auto x, auto) { return x; });
  struct Case {
    const char* name;
    Rect rect;
    std::uint8_t first, last;
  };
  // Each sample position is limited to the frame, but the rectangle is not shrunk to fit. For x =
  // 0.9 and w = 0.5 the grid still spans 50 pixels: the first column is 90 + 50 / 48 = 91, and
  // later ones beyond the edge fall back to 99. Shrinking the width to 10 pixels first would give
  // 90 instead.
  const Case cases[] = {
      {"w = 0 samples one column", {0.25, 0, 0, 1}, 25, 25},
      {"x = 1.5 samples the last column", {1.5, 0, 0.5, 1}, 99, 99},
      {"past the right edge repeats the last column", {0.9, 0, 0.5, 1}, 91, 99},
      {"negative and NaN positions read as 0", {-0.5, std::nan(""), 0.25, 1}, 0, 24},
  };
  for (const auto& c : cases) {
    const Look l = screens::crop_small(column.view(), c.rect);
    ASSERT_EQ(l.size(), screens::kSmallLook) << c.name;
    EXPECT_EQ(l.front(), c.first) << c.name;
    EXPECT_EQ(l.back(), c.last) << c.name;
  }
  // grey = (3 R + 6 G + B) / 10
  auto colours = TestFrame::grey(4, 1, [](auto, auto) { return 0; });
  colours.set(0, 0, 100, 0, 0), colours.set(1, 0, 0, 100, 0), colours.set(2, 0, 0, 0, 100), colours.set(3, 0, 1, 1, 1);
  const std::uint8_t greys[] = {30, 60, 10, 1};
  // A rectangle of zero width and height puts every sample on one pixel, so x / 4.0 picks column
  // x. The weights add up to 10, which is why equal channels keep their value as grey, as (1, 1,
  // 1) does.
  for (int x = 0; x < 4; ++x) EXPECT_EQ(screens::crop_small(colours.view(), {x / 4.0, 0, 0, 0})[0], greys[x]);
}

TEST(Looks, RegionMatchesDividesByTheWholeLook) {
  const auto black = TestFrame::grey(48, 12, [](auto, auto) { return 0; });
  const Rect all{0, 0, 1, 1};
  // The part past 144 is filled with 255, a large difference from the black frame. If those
  // samples were compared, look(8, 200) would have a mean of 77 and fail instead of passing at
  // 5.76.
  auto look = [](std::uint8_t first144, std::size_t len) {
    Look l(len, 255);
    std::fill(l.begin(), l.begin() + std::min<std::size_t>(144, len), first144);
    return l;
  };
  struct Case {
    Look look;
    bool matches;
  };
  const Case cases[] = {
      {{}, true},              // an empty look always matches
      {look(5, 144), true},    // mean 5
      {look(6, 144), false},   // mean 6
      {look(8, 200), true},    // 144 * 8 / 200 = 5: the 56 samples past 144 are not compared
      {look(9, 200), false},   // 144 * 9 / 200 = 6
      {look(255, 10), false},  // a short look compares what it has
      {look(0, 10), true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(screens::region_matches(black.view(), all, c.look), c.matches) << c.look.size() << " " << int(c.look[0]);
  }
}

// A sample counts when it differs by more than 40, and three such samples are enough. The strength
// is judged per sample, so 2048 differences of exactly 40 add up to nothing.
TEST(Looks, RegionChangedNeedsThreeStrongDifferences) {
  const auto black = TestFrame::grey(128, 64, [](auto, auto) { return 0; });
  const Rect all{0, 0, 1, 1};
  auto look = [](std::size_t n, std::uint8_t v, std::size_t len = 2048) {
    Look l(len, 0);
    std::fill(l.begin(), l.begin() + n, v);
    return l;
  };
  struct Case {
    const char* name;
    Look look;
    bool changed;
  };
  const Case cases[] = {
      {"empty look", {}, false},
      {"two differences of 255", look(2, 255), false},
      {"three differences of 41", look(3, 41), true},
      {"every sample differs by 40", look(2048, 40), false},
      {"past 2048 samples nothing counts", [] { Look l(2100, 0); std::fill(l.begin() + 2048, l.end(), 255); return l; }(),
       false},
  };
  for (const auto& c : cases) EXPECT_EQ(screens::region_changed(black.view(), all, c.look), c.changed) << c.name;
  // the same picture in the frame
  const auto f = TestFrame::grey(128, 64, [](auto x, auto y) { return (x * 7 + y * 3) % 256; });
  // Cropping and comparing must visit the same pixels for the same rectangle; otherwise an
  // unchanged picture with this much detail would be reported as changed.
  EXPECT_FALSE(screens::region_changed(f.view(), {0.1, 0.1, 0.5, 0.5}, screens::crop_region(f.view(), {0.1, 0.1, 0.5, 0.5})));
  EXPECT_TRUE(screens::region_matches(f.view(), {0.1, 0.1, 0.5, 0.5}, screens::crop_small(f.view(), {0.1, 0.1, 0.5, 0.5})));
}

TEST(RowPeaks, BrightestOfEverySecondPixel) {
  const auto f = TestFrame::grey(20, 5, [](auto x, auto y) { return 10 * x + y; });
  struct Case {
    const char* name;
    std::uint32_t x0, x1, y0, y1;
    std::vector<std::uint32_t> peaks;
  };
  // Both ends of the column and row ranges are included, and the step of 2 starts at x0, not at
  // the frame's edge. A row without any column still yields a 0, so the result keeps one entry per
  // row, whereas a strip starting below the frame yields no entries.
  const Case cases[] = {
      {"10..13 reads 10 and 12", 10, 13, 1, 2, {121, 122}},
      {"x1 < x0 gives 0 a row", 13, 10, 0, 2, {0, 0, 0}},
      {"rows and columns end at the frame", 17, 1000, 3, 1000, {193, 194}},
      {"the strip starts below the frame", 0, 19, 5, 9, {}},
      {"one pixel", 4, 4, 0, 0, {40}},
  };
  for (const auto& c : cases) EXPECT_EQ(screens::row_peaks(f.view(), c.x0, c.x1, c.y0, c.y1), c.peaks) << c.name;
}

TEST(RowPeaks, LongRowsSeeEverySampledPixelAndNoOther) {
  // one bright pixel moved along rows of several lengths: it is the row's peak exactly when it is sampled
  for (std::uint32_t w : {1u, 2u, 9u, 16u, 17u, 40u, 97u}) {
    for (std::uint32_t x0 : {0u, 1u, 3u}) {
      for (std::uint32_t bright = 0; bright < w; ++bright) {
        auto f = TestFrame::grey(w, 1, [](auto, auto) { return 7; });
        f.set(bright, 0, 200);
        // The comparison has to come first because the subtraction is unsigned. With bright = 1
        // and x0 = 3 it would wrap to 4294967294, an even number, and a pixel left of the strip
        // would pass as sampled.
        const bool sampled = bright >= x0 && (bright - x0) % 2 == 0;
        const std::vector<std::uint32_t> want = x0 < w ? std::vector<std::uint32_t>{sampled ? 200u : 7u}
                                                       : std::vector<std::uint32_t>{0u};
        ASSERT_EQ(screens::row_peaks(f.view(), x0, w - 1, 0, 0), want) << w << " " << x0 << " " << bright;
      }
    }
  }
  // the brightest by weight: green counts twice as much as red, red three times as much as blue
  auto f = TestFrame::grey(64, 1, [](auto, auto) { return 0; });
  // All three columns are even and so are sampled from 0. Red wins with 27 although blue has the
  // highest single channel, which shows that peaks are taken from the weighted grey value.
  f.set(10, 0, 0, 0, 250);   // 25
  f.set(30, 0, 90, 0, 0);    // 27
  f.set(50, 0, 0, 40, 0);    // 24
  EXPECT_EQ(screens::row_peaks(f.view(), 0, 63, 0, 0), std::vector<std::uint32_t>{27});
}

TEST(FrameTests, AFrameWithoutPixels) {
  // One byte less than the 400 that 10 x 10 RGBA pixels need. Such a buffer is treated like a
  // frame of no size at all.
  const std::vector<std::uint8_t> short_bytes(4 * 10 * 10 - 1, 0);
  const screens::FrameView frames[] = {{}, {short_bytes, 10, 10}, {short_bytes, 0, 10}};
  for (const auto& f : frames) {
    EXPECT_FALSE(screens::frame_is_dark(f));
    EXPECT_TRUE(screens::crop_small(f, {0, 0, 1, 1}).empty());
    EXPECT_TRUE(screens::crop_region(f, {0, 0, 1, 1}).empty());
    EXPECT_TRUE(screens::row_peaks(f, 0, 10, 0, 10).empty());
    EXPECT_TRUE(screens::region_matches(f, {0, 0, 1, 1}, {}));
    // Without pixels a filled look neither matches nor counts as unchanged, even if it is all
    // zeros: missing pixels are not taken for black. An empty look has nothing to contradict it,
    // so it matches and reports no change.
    EXPECT_FALSE(screens::region_matches(f, {0, 0, 1, 1}, Look(144, 0)));
    EXPECT_FALSE(screens::region_changed(f, {0, 0, 1, 1}, {}));
    EXPECT_TRUE(screens::region_changed(f, {0, 0, 1, 1}, Look(2048, 0)));
  }
}

TEST(TextsSimilar, SharedWordsOrEqualLetters) {
  struct Case {
    const char* a;
    const char* b;
    bool similar;
  };
  // Shared words are measured against the smaller word set: one of two is enough, one of three is
  // not. Words of a single character do not enter the sets. If either set is empty, the letters
  // alone are compared without regard to case, so two texts made of digits are similar because
  // both have no letters.
  const Case cases[] = {
      {"Press A to continue", "press a to CONTINUE now", true},  // 3 of 3 shared
      {"A", "a!", true},                                         // no word sets: letters "a" and "a"
      {"123", "4567", true},                                     // no letters at all
      {"A", "b", false},
      {"A", "Apple", false},                   // one set empty: letters "a" and "apple"
      {"Resume Game", "resume", true},         // 1 of 1
      {"Save and quit", "Quit game", true},    // 1 of 2
      {"Load saved game", "Load new file", false},  // 1 of 3
      {"Réglages", "RÉGLAGES!", true},
      {"Level 2 of 3", "LEVEL", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(screens::texts_similar(c.a, c.b), c.similar) << c.a << " / " << c.b;
    // Swapping the texts must not change the answer.
    EXPECT_EQ(screens::texts_similar(c.b, c.a), c.similar) << c.b << " / " << c.a;
  }
}

TEST(AddWords, TrimsEachPieceAndKeepsLongerThanOneByte) {
  struct Case {
    const char* text;
    std::unordered_set<std::string> words;
  };
  // Pieces are cut at white space and stripped of marks at both ends before their length is
  // measured. "42%" becomes "42" and stays, "--" shrinks to nothing, and x is dropped for being
  // one byte long.
  const Case cases[] = {
      {"(hello) world! x", {"hello", "world"}},
      {"Don't -- stop", {"Don't", "stop"}},  // inner marks stay, case is kept
      {"é ½ 42% x", {"é", "½", "42"}},       // one character of two bytes is enough
      {"  \t ", {}},
  };
  for (const auto& c : cases) {
    // The set starts with a word in it because add_words adds to what the caller has already
    // gathered and must not clear it.
    std::unordered_set<std::string> words{"kept"};
    screens::add_words(c.text, words);
    auto want = c.words;
    want.insert("kept");
    EXPECT_EQ(words, want) << c.text;
  }
}

}  // namespace

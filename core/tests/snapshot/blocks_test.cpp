// The text blocks of a screenshot: grouping words into lines and lines into blocks, the description of a block (text,
// alignment, colours) and the two reading passes, on word tables and the scripted recogniser.
#include "snapshot/blocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fake_recognizer.h"
#include "ocr/engines.h"
#include "ocr/types/word.h"

namespace {

using ocr::OcrWord;

OcrWord word(std::string text, std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h) {
  OcrWord out;
  out.text = std::move(text);
  out.x = x;
  out.y = y;
  out.w = w;
  out.h = h;
  return out;
}

// The blocks as lists of word texts, block by block.
std::vector<std::vector<std::string>> texts(const std::vector<OcrWord>& words) {
  std::vector<std::vector<std::string>> out;
  for (const auto& b : snapshot::find_blocks(words)) {
    out.emplace_back();
    for (const OcrWord& w : snapshot::block_words(b, words)) out.back().push_back(w.text);
  }
  return out;
}

using Groups = std::vector<std::vector<std::string>>;

TEST(SnapshotBlocks, WordsOfHeightZeroBelongToNoBlock) {
  EXPECT_TRUE(snapshot::find_blocks({word("Hello", 10, 10, 50, 0)}).empty());
  EXPECT_EQ(texts({word("Hello", 10, 10, 50, 0), word("World", 70, 10, 50, 20)}), (Groups{{"World"}}));
}

TEST(SnapshotBlocks, LinePassHeightsOverlapAndGap) {
  struct Case {
    const char* what;
    std::uint32_t second_x, second_y, second_h;
    Groups expected;
  };
  // The first word covers x 0..100 and y 100..120.
  const Case cases[] = {
      {"heights 20 and 32, overlap 10, gap 80", 180, 110, 32, {{"Alpha", "Beta"}}},
      {"heights 20 and 33", 180, 110, 33, {{"Alpha"}, {"Beta"}}},
      {"gap 81", 181, 110, 32, {{"Alpha"}, {"Beta"}}},
      {"overlap 9", 180, 111, 32, {{"Alpha"}, {"Beta"}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(texts({word("Alpha", 0, 100, 100, 20), word("Beta", c.second_x, c.second_y, 60, c.second_h)}),
              c.expected)
        << c.what;
  }
}

TEST(SnapshotBlocks, MergePassJoinsLinesThatMeetOnceWidenedAndOrdersWordsByX) {
  // "far" starts a line of its own before "middle" widens the first line up to it.
  const std::vector<OcrWord> words = {word("left", 0, 100, 100, 20), word("far", 340, 100, 100, 20),
                                      word("middle", 120, 102, 180, 20)};
  EXPECT_EQ(texts(words), (Groups{{"left", "middle", "far"}}));
  const auto blocks = snapshot::find_blocks(words);
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].lines, 1u);
  EXPECT_EQ(blocks[0].x, 0);
  EXPECT_EQ(blocks[0].w, 440);
  EXPECT_EQ(blocks[0].y, 100);
  EXPECT_EQ(blocks[0].h, 22);
}

TEST(SnapshotBlocks, AlignmentAndMedianLineHeight) {
  // Three lines around one centre (300), lefts 100, 140 and 120.
  const auto centred = snapshot::find_blocks(
      {word("one", 100, 0, 400, 20), word("two", 140, 25, 320, 24), word("three", 120, 52, 360, 22)});
  ASSERT_EQ(centred.size(), 1u);
  EXPECT_EQ(centred[0].align, "center");
  EXPECT_EQ(centred[0].lines, 3u);
  EXPECT_EQ(centred[0].line_h, 22);
  EXPECT_EQ(centred[0].words, (std::vector<std::size_t>{0, 1, 2}));

  const auto flush = snapshot::find_blocks(
      {word("one", 100, 0, 400, 20), word("two", 100, 25, 300, 20), word("three", 100, 50, 350, 20)});
  ASSERT_EQ(flush.size(), 1u);
  EXPECT_EQ(flush[0].align, "left");

  const auto single = snapshot::find_blocks({word("one", 100, 0, 400, 20)});
  ASSERT_EQ(single.size(), 1u);
  EXPECT_EQ(single[0].align, "left");
  EXPECT_EQ(single[0].line_h, 20);
}

TEST(SnapshotBlocks, BlockPassGapAndHeightRatio) {
  struct Case {
    const char* what;
    std::uint32_t second_top, second_h;
    std::size_t blocks;
  };
  // The first line: y 0..100 (Q = 100).
  const Case cases[] = {
      {"gap 0.8 Q", 180, 100, 1},  {"gap 0.81 Q", 181, 100, 2}, {"overlap 0.3 Q", 70, 100, 1},
      {"ratio 1.35", 150, 135, 1}, {"ratio 1.36", 150, 136, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(snapshot::find_blocks({word("top", 0, 0, 800, 100), word("next", 0, c.second_top, 800, c.second_h)})
                  .size(),
              c.blocks)
        << c.what;
  }
  // Lines that share no column, or whose edges and centres are both far apart, start new blocks.
  EXPECT_EQ(snapshot::find_blocks({word("a", 0, 0, 100, 20), word("b", 100, 25, 100, 20)}).size(), 2u);
  EXPECT_EQ(snapshot::find_blocks({word("a", 0, 0, 100, 20), word("b", 31, 25, 200, 20)}).size(), 2u);
  EXPECT_EQ(snapshot::find_blocks({word("a", 0, 0, 100, 20), word("b", 30, 25, 200, 20)}).size(), 1u);
}

// A W x H picture of one colour with a filled rectangle.
ocr::RgbaPicture plain(std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 3> bg) {
  ocr::RgbaPicture p;
  p.width = w;
  p.height = h;
  p.rgba.resize(static_cast<std::size_t>(w) * h * 4);
  for (std::size_t i = 0; i < p.rgba.size(); i += 4) {
    p.rgba[i] = bg[0];
    p.rgba[i + 1] = bg[1];
    p.rgba[i + 2] = bg[2];
    p.rgba[i + 3] = 255;
  }
  return p;
}

void fill(ocr::RgbaPicture& p, std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h,
          std::array<std::uint8_t, 3> c) {
  for (std::uint32_t r = y; r < y + h; ++r)
    for (std::uint32_t col = x; col < x + w; ++col)
      for (int k = 0; k < 3; ++k) p.rgba[(static_cast<std::size_t>(r) * p.width + col) * 4 + k] = c[k];
}

std::optional<snapshot::SnapshotBlock> describe(const std::vector<OcrWord>& words, const ocr::RgbaPicture& p) {
  const auto blocks = snapshot::find_blocks(words);
  EXPECT_EQ(blocks.size(), 1u);
  if (blocks.empty()) return std::nullopt;
  return snapshot::describe_block(blocks[0], words, p);
}

TEST(SnapshotBlocks, DescriptionOfABlock) {
  auto p = plain(400, 200, {20, 30, 40});
  fill(p, 100, 50, 200, 12, {250, 240, 230});  // the upper part of the box is ink
  const std::vector<OcrWord> words = {word("Press", 100, 50, 90, 30), word("start", 210, 50, 90, 30)};
  const auto b = describe(words, p);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->en, "Press start");
  EXPECT_TRUE(b->segs.empty());
  EXPECT_DOUBLE_EQ(b->rect[0], 100.0 / 400);
  EXPECT_DOUBLE_EQ(b->rect[1], 50.0 / 200);
  EXPECT_DOUBLE_EQ(b->rect[2], 200.0 / 400);
  EXPECT_DOUBLE_EQ(b->rect[3], 30.0 / 200);
  EXPECT_DOUBLE_EQ(b->line_h, 30.0 / 200);
  EXPECT_EQ(b->lines, 1u);
  EXPECT_EQ(b->align, "left");
  EXPECT_EQ(b->bg, "#141e28");
  EXPECT_EQ(b->fg, "#faf0e6");
}

TEST(SnapshotBlocks, FaintTextFallsBackOnTheBackgroundBrightness) {
  struct Case {
    std::array<std::uint8_t, 3> bg, ink;
    const char* fg;
  };
  // The ink differs from the background by 59 in all: too little to count as text colour.
  const Case cases[] = {{{127, 127, 128}, {147, 147, 147}, "#ffffff"}, {{127, 128, 128}, {147, 147, 148}, "#000000"}};
  for (const Case& c : cases) {
    auto p = plain(300, 120, c.bg);
    fill(p, 50, 40, 200, 30, c.ink);
    const auto b = describe({word("Press", 50, 40, 90, 30), word("start", 160, 40, 90, 30)}, p);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->fg, c.fg) << b->bg;
  }
}

// The text colour read the long way: the background of the description, every second pixel of the box in a stable
// ordering by distance, largest first, and each channel's middle value of the first eighth.
std::string text_colour_by_sorting(const ocr::RgbaPicture& p, std::uint32_t x0, std::uint32_t y0, std::uint32_t w,
                                   std::uint32_t h, const std::string& bg_hex) {
  const int bg[3] = {std::stoi(bg_hex.substr(1, 2), nullptr, 16), std::stoi(bg_hex.substr(3, 2), nullptr, 16),
                     std::stoi(bg_hex.substr(5, 2), nullptr, 16)};
  struct Px {
    int dist;
    std::array<int, 3> rgb;
  };
  std::vector<Px> px;
  for (std::uint32_t y = y0; y < y0 + h; ++y)
    for (std::uint32_t x = x0; x < x0 + w; x += 2) {
      const std::uint8_t* q = &p.rgba[(static_cast<std::size_t>(y) * p.width + x) * 4];
      px.push_back({std::abs(q[0] - bg[0]) + std::abs(q[1] - bg[1]) + std::abs(q[2] - bg[2]), {q[0], q[1], q[2]}});
    }
  std::stable_sort(px.begin(), px.end(), [](const Px& a, const Px& b) { return a.dist > b.dist; });
  const std::size_t k = std::max<std::size_t>(1, px.size() / 8);
  int fg[3];
  for (int c = 0; c < 3; ++c) {
    std::vector<int> kept;
    for (std::size_t i = 0; i < k; ++i) kept.push_back(px[i].rgb[c]);
    std::sort(kept.begin(), kept.end());
    fg[c] = kept[k / 2];
  }
  return snapshot::colour_hex(fg[0], fg[1], fg[2]);
}

TEST(SnapshotBlocks, TextColourIsTheMiddleOfTheMostDistinctEighth) {
  // Ink of two colours at equal distances from the background, one in the upper rows and one in the lower, so that
  // many pixels tie at the cut and the earlier ones must be the ones kept; different amounts of ink move the cut.
  for (std::uint32_t seed : {1u, 7u, 42u, 99u}) {
    for (int ink_share : {3, 20, 30, 60}) {
      auto p = plain(320, 120, {40, 40, 40});
      std::uint32_t r = seed;
      for (std::uint32_t y = 40; y < 70; ++y)
        for (std::uint32_t x = 60; x < 240; ++x) {
          r = r * 1103515245u + 12345u;
          if ((r >> 16) % 100 >= static_cast<std::uint32_t>(ink_share)) continue;
          // red above, green below, both 200 from the background; now and then a yellow 240 from it
          static const std::uint8_t inks[3][3] = {{240, 40, 40}, {40, 240, 40}, {160, 160, 40}};
          const std::uint8_t* c = inks[(r >> 8) % 5 == 0 ? 2 : (y < 55 ? 0 : 1)];
          fill(p, x, y, 1, 1, {c[0], c[1], c[2]});
        }
      const auto b = describe({word("Press", 60, 40, 80, 30), word("start", 160, 40, 80, 30)}, p);
      ASSERT_TRUE(b);
      EXPECT_EQ(b->fg, text_colour_by_sorting(p, 60, 40, 180, 30, b->bg)) << seed << " " << ink_share;
    }
  }
}

TEST(SnapshotBlocks, BlocksAtAndBeyondThePictureEdgesReadOnlyInside) {
  auto p = plain(300, 100, {200, 10, 10});
  fill(p, 0, 0, 300, 1, {10, 200, 10});  // the top row
  fill(p, 0, 0, 1, 100, {10, 200, 10});  // the left column
  // At the corner the sampling box starts at row 0 and column 0 themselves.
  auto b = describe({word("Press", 0, 0, 90, 30), word("start", 100, 0, 90, 30)}, p);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->bg, "#0ac80a");
  // Reaching past the right and bottom edges, and lying wholly outside the picture (as a recogniser may place a
  // word): nothing is read outside.
  b = describe({word("Press", 200, 80, 90, 30), word("start", 295, 80, 90, 30)}, p);
  ASSERT_TRUE(b);
  b = describe({word("Press", 1000, 500, 90, 30), word("start", 1100, 500, 90, 30)}, p);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->bg, "#000000");
  EXPECT_EQ(b->fg, "#ffffff");
}

TEST(SnapshotBlocks, BlocksWithoutTextAreDropped) {
  // No colour is measured for them: the picture holds no pixels at all.
  ocr::RgbaPicture none;
  none.width = 4000;
  none.height = 4000;
  for (const char* t : {"a b", "x", "12345 678", "zzzzzzzz qqqqqqqq"}) {
    const std::vector<OcrWord> words = {word(t, 10, 10, 200, 20)};
    EXPECT_FALSE(snapshot::describe_block(snapshot::find_blocks(words).at(0), words, none)) << t;
  }
}

class TwoPassRecognizer : public ocr_test::FakeRecognizer {
 public:
  std::vector<std::vector<ocr::RecognizedWord>> passes;
  ocr::WordsResult recognize(ocr::PictureBytes bgra, std::uint32_t w, std::uint32_t h) const override {
    auto r = FakeRecognizer::recognize(bgra, w, h);
    if (!r) return r;
    return passes.at(static_cast<std::size_t>(calls - 1));
  }
};

// A recognised word whose box, once mapped back (w and h grow by 1), is x..x+100 by y..y+10.
ocr::RecognizedWord seen(std::string text, double x, double y) { return {std::move(text), x, y, 99, 9, 0}; }

ocr::OcrEngines entry(std::unique_ptr<ocr::Recognizer> r, bool secondary) {
  ocr::OcrEngines e;
  e.recognizer = std::move(r);
  e.is_secondary = secondary;
  return e;
}

TEST(SnapshotBlocks, SecondPassAddsWordsThatOverlapLittle) {
  const auto picture = plain(600, 300, {0, 0, 0});
  struct Case {
    double x;
    bool added;
  };
  for (const Case c : {Case{170, true}, Case{169, false}}) {  // 30 % and 31 % of the smaller box
    auto r = std::make_unique<TwoPassRecognizer>();
    r->passes = {{seen("Hello", 100, 100)}, {seen("World", c.x, 100), seen("Other", 400, 200)}};
    auto* raw = r.get();
    const auto e = entry(std::move(r), false);
    const auto words = snapshot::read_words(e, picture);
    ASSERT_TRUE(words);
    EXPECT_EQ(raw->calls, 2);
    std::vector<std::string> got;
    for (const auto& w : *words) got.push_back(w.text);
    EXPECT_EQ(got, c.added ? std::vector<std::string>({"Hello", "World", "Other"})
                           : std::vector<std::string>({"Hello", "Other"}))
        << c.x;
  }
  // The secondary reader reads once.
  auto r = std::make_unique<TwoPassRecognizer>();
  r->passes = {{seen("Hello", 100, 100)}, {seen("Other", 400, 200)}};
  auto* raw = r.get();
  const auto e = entry(std::move(r), true);
  const auto words = snapshot::read_words(e, picture);
  ASSERT_TRUE(words);
  EXPECT_EQ(words->size(), 1u);
  EXPECT_EQ(raw->calls, 1);
}

TEST(SnapshotBlocks, ReadingDropsNoiseAndPassesErrorsOn) {
  const auto picture = plain(600, 300, {0, 0, 0});
  auto r = std::make_unique<TwoPassRecognizer>();
  r->passes = {{seen("|=", 10, 10), seen("Hello", 100, 100)}, {seen("~x", 300, 200)}};
  const auto words = snapshot::read_words(entry(std::move(r), false), picture);
  ASSERT_TRUE(words);
  ASSERT_EQ(words->size(), 1u);
  EXPECT_EQ((*words)[0].text, "Hello");

  auto failing = std::make_unique<ocr_test::FakeRecognizer>();
  failing->error = ocr::OcrError{"recogniser broke", ""};
  const auto failed = snapshot::read_words(entry(std::move(failing), false), picture);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "recogniser broke");
}

TEST(SnapshotBlocks, BlankedWordsAndDebugLines) {
  const std::vector<OcrWord> words = {word("inside", 10, 10, 20, 20), word("edge", 80, 80, 40, 40),
                                      word("outside", 150, 150, 20, 20)};
  // Centres: (20, 20), (100, 100) on the area's corner, (160, 160).
  const auto kept = snapshot::drop_blanked_words(words, {{0.0, 0.0, 0.5, 0.5}}, 200, 200);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].text, "outside");

  ::unsetenv("QUORVEL_DEBUG");
  testing::internal::CaptureStderr();
  snapshot::print_debug_words(words);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ::setenv("QUORVEL_DEBUG", "", 1);
  testing::internal::CaptureStderr();
  snapshot::print_debug_words({words[0]});
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[snapshot] inside (10, 10, 20, 20)\n");
  ::unsetenv("QUORVEL_DEBUG");
}

}  // namespace

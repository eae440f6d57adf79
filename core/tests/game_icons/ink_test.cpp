// Ink analysis: coloured phrases, ink colours, the speaker label's colour and the vivid form of a colour.
#include <gtest/gtest.h>

#include "helpers.h"
#include "ocr/ink.h"

namespace {

using namespace icon_test;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// Words as solid strokes 3 rows high on a black panel: every stroke pixel lies next to dark pixels, so all of them are
// ink pixels when bright enough. Each word is 20 x 3 (60 pixels) unless given its own width.
struct Strokes {
  ocr::RgbaPicture pic = panel(600, 40, {0, 0, 0});
  std::vector<ocr::OcrWord> words;
  std::uint32_t x = 10;
  void add(std::string text, Rgb c, std::uint32_t w = 20, std::uint32_t h = 3) {
    fill(pic, static_cast<int>(x), 10, static_cast<int>(w), static_cast<int>(h), c);
    words.push_back({std::move(text), x, 10, w, h, 0, 0});
    x += w + 10;
  }
};

constexpr Rgb kWhite{240, 240, 240};
constexpr Rgb kRed{230, 40, 40};

TEST(AnalyseInk, WordColoursAndGroups) {
  struct Case {
    const char* label;
    std::vector<std::pair<std::string, Rgb>> words;
    Pairs want;
  };
  const Case cases[] = {
      {"white text", {{"Where", kWhite}, {"is", kWhite}, {"it?", kWhite}}, {}},
      {"two red words", {{"the", kWhite}, {"red", kRed}, {"key", kRed}}, {{"red key", "#ff2c2c"}}},
      {"red white red", {{"red", kRed}, {"and", kWhite}, {"red", kRed}}, {{"red", "#ff2c2c"}, {"red", "#ff2c2c"}}},
      {"80 apart in one channel", {{"a", {255, 0, 0}}, {"b", {255, 80, 0}}}, {{"a", "#ff0000"}, {"b", "#ff5000"}}},
      {"79 apart", {{"a", {255, 0, 0}}, {"b", {255, 79, 0}}}, {{"a b", "#ff0000"}}},
      {"medians 200 100 50", {{"gold", {200, 100, 50}}}, {{"gold", "#fe7f3f"}}},
      {"dim colour is no ink", {{"dim", {150, 20, 20}}}, {}},
      {"pale colour is plain", {{"pale", {235, 225, 180}}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Strokes s;
    for (const auto& [text, colour] : c.words) s.add(text, colour);
    EXPECT_EQ(ocr::analyse_ink(s.pic, s.words), c.want);
  }
}

TEST(AnalyseInk, TwelveInkPixelsDecideAColour) {
  for (std::uint32_t n : {11u, 12u}) {
    Strokes s;
    s.add("x", {255, 0, 0}, n, 1);
    EXPECT_EQ(ocr::analyse_ink(s.pic, s.words).size(), n == 12 ? 1u : 0u) << n;
  }
}

TEST(AnalyseInk, InkNeedsADarkPixelWithinThree) {
  // A red word (30 x 10 at 20, 10) on a grey panel with one dark dot beside it: only the word's pixels within 3
  // columns and 3 rows of the dot are ink. 12 of them decide a colour, 11 or fewer leave the word plain.
  struct Case {
    int dot_x, dot_y;
    bool coloured;
  };
  for (const Case c : {Case{18, 12, true}, Case{18, 13, true}, Case{18, 11, false}, Case{17, 12, false}}) {
    auto pic = panel(100, 40, {100, 100, 100});
    fill(pic, 20, 10, 30, 10, {255, 0, 0});
    set(pic, c.dot_x, c.dot_y, {0, 0, 0});
    EXPECT_EQ(ocr::analyse_ink(pic, {{"red", 20, 10, 30, 10, 0, 0}}).size(), c.coloured ? 1u : 0u)
        << c.dot_x << "," << c.dot_y;
  }
  // An empty picture or a box outside it: plain words.
  EXPECT_TRUE(ocr::analyse_ink(ocr::RgbaPicture{}, {{"red", 10, 10, 20, 3, 0, 0}}).empty());
  Strokes s;
  s.add("red", {255, 0, 0});
  EXPECT_TRUE(ocr::analyse_ink(s.pic, {{"far", 900, 10, 20, 3, 0, 0}}).empty());
}

TEST(AnalyseInk, RenderedDialogueWithARedPhrase) {
  auto pic = panel(700, 70, {15, 15, 20});
  std::vector<ocr::OcrWord> words;
  auto add = [&](std::string_view text, int x, Rgb c) {
    for (auto& w : draw_words(pic, text, x, 45, 30, c)) words.push_back(w);
  };
  add("Take", 10, kWhite);
  add("the red key", 100, kRed);
  add("with you.", 300, kWhite);
  EXPECT_EQ(ocr::analyse_ink(pic, words), (Pairs{{"the red key", "#ff2c2c"}}));
}

TEST(AnalyseInk, SpeakerLabel) {
  struct Case {
    const char* label;
    Rgb label_colour;
    Rgb rest_colour;
    Pairs want;
  };
  const Case cases[] = {
      // Pale yellow: plain as a word, but its ink has chroma 55 against the white rest.
      {"pale label", {235, 225, 180}, kWhite, {{"GUARD:", "#ffea8c"}}},
      // A strong colour makes the label a group of its own, which turns vivid; nothing is inserted.
      {"strong label", {200, 120, 120}, kWhite, {{"GUARD:", "#ff8c8c"}}},
      // Label and line in one colour: one group that starts with the label, made vivid.
      {"label like its line", {200, 120, 120}, {200, 120, 120}, {{"GUARD: Where is it?", "#ff8c8c"}}},
      // Within 24 in every channel and at most 14 more chroma than the rest: printed like its line.
      {"label close to the rest", {230, 220, 200}, {240, 235, 215}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Strokes s;
    s.add("GUARD:", c.label_colour);
    s.add("Where", c.rest_colour);
    s.add("is", c.rest_colour);
    s.add("it?", c.rest_colour);
    EXPECT_EQ(ocr::analyse_ink(s.pic, s.words), c.want);
  }
}

TEST(LeadingLabelColour, ChromaAndRestTests) {
  struct Case {
    const char* label;
    Rgb label_colour;
    Rgb rest_colour;
    std::optional<std::string> colour;
  };
  const Case cases[] = {
      {"chroma 21", {230, 220, 209}, kWhite, std::nullopt},
      {"chroma 22", {230, 220, 208}, kWhite, "#e6dcd0"},
      {"25 apart in one channel", {200, 150, 120}, {225, 150, 120}, "#c89678"},
      {"24 apart", {200, 150, 120}, {224, 150, 120}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Strokes s;
    s.add("Mom:", c.label_colour);
    s.add("Come", c.rest_colour);
    s.add("home", c.rest_colour);
    const auto got = ocr::leading_label_colour(s.pic, s.words);
    if (!c.colour) {
      EXPECT_FALSE(got);
    } else {
      ASSERT_TRUE(got);
      EXPECT_EQ(got->first, "Mom:");
      EXPECT_EQ(got->second, *c.colour);
    }
  }
  Strokes none;
  none.add("Come", {255, 0, 0});
  none.add("home", kWhite);
  EXPECT_FALSE(ocr::leading_label_colour(none.pic, none.words));  // no label
}

TEST(InkColour, BrightestTwoFifthsAndUpperMedian) {
  auto pic = panel(40, 10, {0, 0, 0});
  // 20 pixels: 10 at (250, 200, 100), 6 at (200, 200, 200), 4 below 150 (not counted).
  fill(pic, 0, 0, 10, 1, {250, 200, 100});
  fill(pic, 10, 0, 6, 1, {200, 200, 200});
  fill(pic, 16, 0, 4, 1, {140, 140, 140});
  // 16 counted: keep max(12, 16 * 2 / 5) = 12, the brightest sums first: the 6 greys (600), then 6 golds (550).
  const auto c = ocr::ink_colour(pic, {{0, 0, 20, 1}});
  ASSERT_TRUE(c);
  EXPECT_EQ(*c, (ocr::Rgb8{250, 200, 200}));
  EXPECT_FALSE(ocr::ink_colour(pic, {{0, 0, 11, 1}}));  // 11 pixels
  EXPECT_TRUE(ocr::ink_colour(pic, {{0, 0, 6, 1}, {6, 0, 6, 1}}));  // 12 over two boxes
  EXPECT_FALSE(ocr::ink_colour(pic, {{30, 5, 100, 100}}));           // clipped to dark pixels
}

TEST(VividColour, Table) {
  const std::pair<const char*, const char*> cases[] = {
      {"#c08040", "#ffaa55"}, {"#a09080", "#ffc68c"}, {"#ffd25a", "#ffd25a"}, {"#C08040", "#ffaa55"},
      {"c08040", "#ffaa55"},  {"##c08040", "#ffaa55"}, {"##808080", "##808080"}, {"#12345", "#12345"},
      {"#1234567", "#1234567"}, {"#gg0000", "#gg0000"}, {"#000000", "#000000"}, {"#807a7a", "#807a7a"},
      {"#ff0000", "#ff0000"}, {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(ocr::vivid_colour(in), out) << in;
}

}  // namespace

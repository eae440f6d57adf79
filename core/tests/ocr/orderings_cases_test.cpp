// The edge cases of the named orderings, as tables.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "game_icons/orderings.h"
#include "ocr/orderings.h"
#include "phone/orderings.h"

namespace {

using ocr::OcrWord;

// Builds a word from the fields the orderings look at. Width is fixed at 10 and extra keeps its
// default, so a test that needs to tell records apart by extra must set it itself.
OcrWord W(std::string text, std::uint32_t x, std::uint32_t y, std::uint32_t h, std::uint32_t line = 0) {
  OcrWord w;
  w.text = std::move(text);
  w.x = x;
  w.y = y;
  w.w = 10;
  w.h = h;
  w.line = line;
  return w;
}

// Reduces a list to its texts, so that an expected order can be written as a list of strings.
// Texts within one case must differ, or a wrong order of ties would go unseen.
std::vector<std::string> texts(const std::vector<OcrWord>& ws) {
  std::vector<std::string> out;
  for (const auto& w : ws) out.push_back(w.text);
  return out;
}

using Strings = std::vector<std::string>;
using Idx = std::vector<std::size_t>;

// Covers the lengths where there is nothing to compare. The single word is compared as a whole
// record, so a sort that changed a field while leaving the length right would fail too.
TEST(WordOrderings, EmptyAndSingleListsStay) {
  std::vector<OcrWord> none;
  ocr::sort_words_by_left(none);
  ocr::sort_words_by_mid_y(none);
  ocr::sort_words_reading_order(none);
  EXPECT_TRUE(none.empty());
  std::vector<OcrWord> one = {W("a", 9, 9, 9, 3)};
  const auto before = one;
  ocr::sort_words_by_left(one);
  ocr::sort_words_by_mid_y(one);
  ocr::sort_words_reading_order(one);
  EXPECT_EQ(one, before);
  std::vector<double> f;
  ocr::sort_f64_total(f);
  EXPECT_TRUE(f.empty());
  std::vector<phone::Rect> r;
  phone::sort_points_yx(r);
  EXPECT_TRUE(r.empty());
}

// The shared word orderings: records and references.
TEST(WordOrderings, RecordTable) {
  struct Case {
    const char* name;
    void (*sort)(std::vector<OcrWord>&);
    std::vector<OcrWord> in;
    Strings expect;
  };
  // Integer centres are top plus half the height, rounded down: 100 + 11 / 2 = 105 and 101 + 9 / 2
  // = 105, so those two words tie and keep list order, while 0 + 4 / 2 = 2 comes first. The
  // unsigned cases use 2147483648, which a signed 32-bit reading would turn negative and sort to
  // the front.
  const std::vector<Case> cases = {
      {"same left edge keeps order whatever tops and texts", ocr::sort_words_by_left,
       {W("b", 5, 90, 3), W("a", 5, 10, 30), W("c", 1, 0, 1)},
       {"c", "b", "a"}},
      {"left edge is unsigned", ocr::sort_words_by_left,
       {W("big", 2147483648u, 0, 1), W("small", 5, 0, 1)},
       {"small", "big"}},
      {"top 100 h 11 and top 101 h 9 share centre 105", ocr::sort_words_by_mid_y,
       {W("first", 0, 101, 9), W("second", 0, 100, 11), W("up", 0, 0, 4)},
       {"up", "first", "second"}},
      {"heights 10 and 11 at one top share the centre", ocr::sort_words_by_mid_y,
       {W("h11", 0, 50, 11), W("h10", 0, 50, 10)},
       {"h11", "h10"}},
      {"line 0 at x 500 before line 1 at x 0", ocr::sort_words_reading_order,
       {W("l1", 0, 0, 5, 1), W("l0", 500, 0, 5, 0)},
       {"l0", "l1"}},
      {"same line and left edge keep order", ocr::sort_words_reading_order,
       {W("b", 7, 0, 5, 2), W("a", 7, 9, 5, 2), W("z", 1, 0, 5, 2)},
       {"z", "b", "a"}},
      {"line index is unsigned", ocr::sort_words_reading_order,
       {W("hi", 0, 0, 5, 0x80000000u), W("lo", 9, 0, 5, 1)},
       {"lo", "hi"}},
  };
  for (const auto& c : cases) {
    // The case is const, so the sort works on a copy.
    auto v = c.in;
    c.sort(v);
    EXPECT_EQ(texts(v), c.expect) << c.name;
  }
}

// Checks that sorting pointers reorders the pointers alone, and that sorting records carries all
// fields along. The two words get different extra values because W leaves that field at its
// default.
TEST(WordOrderings, RecordsMoveWholeAndRefsLeaveTheListAlone) {
  std::vector<OcrWord> ws = {W("right", 30, 1, 2, 7), W("left", 10, 3, 4, 8)};
  ws[0].extra = 11;
  ws[1].extra = 22;
  const auto before = ws;
  // The pointers name slots of ws, so ws must not grow while refs is in use. The expectations
  // compare addresses, which also tells apart words with equal content.
  std::vector<ocr::WordRef> refs = {&ws[0], &ws[1]};
  ocr::sort_word_refs_by_left(refs);
  EXPECT_EQ(refs[0], &ws[1]);
  EXPECT_EQ(refs[1], &ws[0]);
  ocr::sort_word_refs_by_mid_y(refs);
  EXPECT_EQ(refs[0], &ws[0]);  // centres 2 and 5
  EXPECT_EQ(ws, before);       // the referenced list is untouched

  // Sorting the records comes last: it changes what lies in the slots that refs points to.
  ocr::sort_words_by_left(ws);
  EXPECT_EQ(ws[0], before[1]);  // text, box, line and extra all moved together
  EXPECT_EQ(ws[1], before[0]);
}

// Index orderings of text rows and lines: the integer and float centre forms differ on odd heights.
TEST(RowOrderings, IndexTable) {
  // The cases below name these words by position: h4 is 0, h5 is 1, low is 2, same-left is 3 and
  // unsigned is 4.
  const std::vector<OcrWord> words = {
      W("h4", 0, 10, 4),  // int centre 12, float 12.0
      W("h5", 0, 10, 5),  // int centre 12, float 12.5
      W("low", 3, 40, 2), W("same-left", 3, 0, 2), W("unsigned", 2147483648u, 0, 2),
  };
  struct Case {
    const char* name;
    void (*sort)(Idx&, const std::vector<OcrWord>&);
    Idx in, expect;
  };
  // For l1078 the float centres are 12.0, 12.5, 41.0 and 1.0 for words 0 to 3, and the largest
  // comes first: {3, 0, 2} becomes {2, 0, 3}. An index may occur twice, as in {1, 0, 0}. The left
  // edges are 0, 0, 3, 3 and 2147483648, so {2, 3, 1} becomes {1, 2, 3} with the tie of 2 and 3
  // kept.
  const std::vector<Case> cases = {
      {"l1014 keeps equal integer centres in list order", ocr::sort_idx_by_mid_y_l1014, {0, 1}, {0, 1}},
      {"l884 keeps equal integer centres in list order", ocr::sort_idx_by_mid_y_l884, {1, 0}, {1, 0}},
      {"l1078 puts h5 (12.5) before h4 (12.0)", ocr::sort_idx_by_mid_y_l1078, {0, 1}, {1, 0}},
      {"l1078 lowest word first", ocr::sort_idx_by_mid_y_l1078, {3, 0, 2}, {2, 0, 3}},
      {"l1078 equal float centres stay", ocr::sort_idx_by_mid_y_l1078, {1, 0, 0}, {1, 0, 0}},
      {"l1104 by left edge", ocr::sort_idx_by_left_l1104, {4, 3, 0}, {0, 3, 4}},
      {"l1156 equal left edges stay", ocr::sort_idx_by_left_l1156, {3, 2}, {3, 2}},
      {"l794 unsigned left edge", ocr::sort_idx_by_left_l794, {4, 2}, {2, 4}},
      {"l923 by left edge", ocr::sort_idx_by_left_l923, {2, 0}, {0, 2}},
      {"l1408 equal left edges keep list order", ocr::sort_idx_by_left_l1408, {2, 3, 1}, {1, 2, 3}},
      {"one element", ocr::sort_idx_by_left_l1104, {4}, {4}},
      {"empty", ocr::sort_idx_by_mid_y_l1014, {}, {}},
  };
  for (const auto& c : cases) {
    auto v = c.in;
    // Taken before the call to show that the sort permutes the indices and leaves the words they
    // refer to alone.
    const auto copy = words;
    c.sort(v, words);
    EXPECT_EQ(v, c.expect) << c.name;
    EXPECT_EQ(words, copy) << c.name;
  }
}

TEST(RowOrderings, RowsGroupsAndBoxes) {
  // A row of three words comes before a row of two even when lower; equal counts keep the built order.
  std::vector<ocr::TextRow> rows = {{10, {0, 1}}, {20, {2, 3, 4}}, {30, {5, 6}}};
  // The centres 10, 20 and 30 serve as labels here. The word counts are 2, 3 and 2, so row 20
  // moves to the front and rows 10 and 30 keep their order.
  ocr::sort_rows_by_word_count_desc(rows);
  EXPECT_EQ(rows[0].centre, 20u);
  EXPECT_EQ(rows[1].centre, 10u);
  EXPECT_EQ(rows[2].centre, 30u);

  // Groups with equal median centres stay in line-index order (their word lists tell them apart).
  std::vector<ocr::LineGroup> groups = {{12.5, {0}}, {12.5, {1}}, {3.0, {2}}};
  ocr::sort_lines_by_median_mid_y(groups);
  EXPECT_EQ(groups[0].words, Idx{2});
  EXPECT_EQ(groups[1].words, Idx{0});
  EXPECT_EQ(groups[2].words, Idx{1});

  std::vector<ocr::LineBox> boxes = {{5.0, 9.0, 1.0, {0}}, {-0.0, 1.0, 1.0, {1}}, {5.0, 6.0, 0.0, {2}},
                                     {0.0, 1.0, 0.0, {3}}};
  // The first number of a box is the sort key. Boxes 0 and 2 share the key 5.0 and differ in the
  // second number, 9.0 against 6.0; if that took part, box 2 would come ahead of box 0.
  ocr::sort_lines_by_f64(boxes);
  EXPECT_EQ(boxes[0].words, Idx{1});  // -0 before +0 under totalOrder
  EXPECT_EQ(boxes[1].words, Idx{3});
  EXPECT_EQ(boxes[2].words, Idx{0});  // equal tops keep line-index order
  EXPECT_EQ(boxes[3].words, Idx{2});
}

TEST(BoxOrderings, RecognizedWordsAndIconLines) {
  std::vector<ocr::RecognizedWord> rw = {{"pos", 0.0, 0, 1, 1, 0}, {"b", 3.0, 0, 1, 1, 0}, {"neg", -0.0, 0, 1, 1, 0},
                                         {"a", 3.0, 5, 1, 1, 0}};
  // neg stands after pos in the input and must still end up first, so -0.0 sorts below +0.0 here.
  // The words b and a tie at 3.0 and stay in list order, whatever their texts.
  ocr::sort_boxes_by_left(rw);
  Strings got;
  for (const auto& w : rw) got.push_back(w.text);
  EXPECT_EQ(got, (Strings{"neg", "pos", "b", "a"}));

  std::vector<ocr::IconLine> lines = {{20.0, {{1, std::size_t{0}}}}, {10.0, {{2, std::size_t{1}}}},
                                      {20.0, {{3, std::size_t{2}}}}};
  // Copied before the first sort, so that both functions start from the same unsorted list.
  auto lines2 = lines;
  ocr::sort_by_f64_l2164(lines);
  ocr::sort_by_f64_l2369(lines2);
  for (const auto* l : {&lines, &lines2}) {
    EXPECT_EQ((*l)[0].items[0].x, 2u);
    EXPECT_EQ((*l)[1].items[0].x, 1u);  // equal centres keep line-index order
    EXPECT_EQ((*l)[2].items[0].x, 3u);
  }

  // An icon added later with the same left edge as a word follows it.
  std::vector<ocr::LineItem> items = {{50, std::size_t{4}}, {2147483648u, std::size_t{5}}, {5, std::size_t{6}},
                                      {50, ocr::IconRect{50, 1, 9, 9}}};
  // Left edges compare as unsigned despite the i32 in the name: 2147483648 must end last, where a
  // signed reading would put it first.
  ocr::sort_by_i32(items);
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0].x, 5u);
  EXPECT_TRUE(std::holds_alternative<std::size_t>(items[1].what));
  EXPECT_TRUE(std::holds_alternative<ocr::IconRect>(items[2].what));
  EXPECT_EQ(items[3].x, 2147483648u);

  std::vector<double> centres = {3.5, 1.0, 2.0};
  ocr::sort_f64_l2156(centres);
  EXPECT_EQ(centres, (std::vector<double>{1.0, 2.0, 3.5}));
}

// The colours {200, 100, 0} and {0, 100, 200} must tie, so red and blue weigh the same in this
// brightness. The second list holds them the other way round, which shows that their order comes
// from the input and not from a hidden tie-break on a channel.
TEST(BoxOrderings, BrightnessKeepsScanOrderOnTies) {
  std::vector<ocr::RgbI32> px = {{200, 100, 0}, {10, 10, 10}, {0, 100, 200}, {255, 255, 255}};
  ocr::sort_rgb_by_brightness_desc(px);
  EXPECT_EQ(px, (std::vector<ocr::RgbI32>{{255, 255, 255}, {200, 100, 0}, {0, 100, 200}, {10, 10, 10}}));
  std::vector<ocr::RgbI32> swapped = {{0, 100, 200}, {200, 100, 0}};
  ocr::sort_rgb_by_brightness_desc(swapped);
  EXPECT_EQ(swapped[0], (ocr::RgbI32{0, 100, 200}));
}

TEST(IconOrderings, ScoresAndLumas) {
  std::vector<game_icons::IconScore> s = {
      {"zero", 0.0f}, {"negzero", -0.0f}, {"first-tie", 0.8f}, {"second-tie", 0.8f}, {"best", 0.95f}};
  // The two scores of 0.8 are the same float, so first-tie must stay ahead of second-tie.
  game_icons::sort_scores_desc(s);
  Strings got;
  for (const auto& e : s) got.push_back(e.name);
  EXPECT_EQ(got, (Strings{"best", "first-tie", "second-tie", "zero", "negzero"}));

  std::vector<float> lumas = {0.5f, -0.0f, 0.0f, 0.25f};
  game_icons::sort_border_lumas(lumas);
  // The sign bit is tested because -0.0 == 0.0 holds, so an equality check could not tell the two
  // zeros apart.
  EXPECT_TRUE(std::signbit(lumas[0]));
  EXPECT_FALSE(std::signbit(lumas[1]));
  EXPECT_EQ(lumas[2], 0.25f);
  EXPECT_EQ(lumas[3], 0.5f);
}

// Pins the total order of doubles: negative NaN, -inf, finite values with -0.0 before +0.0, inf,
// positive NaN. Plain < could not give this, as a NaN is unordered against all numbers.
TEST(PlainOrderings, FloatsAndMedian) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<double> z = {+0.0, -0.0};
  ocr::sort_f64_total(z);
  EXPECT_TRUE(std::signbit(z[0]));
  EXPECT_FALSE(std::signbit(z[1]));

  std::vector<double> infs = {inf, 1.5, -inf};
  ocr::sort_f64_total(infs);
  EXPECT_EQ(infs, (std::vector<double>{-inf, 1.5, inf}));

  std::vector<double> nans = {nan, inf, -nan, -inf, 0.0};
  ocr::sort_f64_total(nans);
  // A NaN is unequal even to itself, so the two NaNs are recognised by isnan and their sign bit.
  EXPECT_TRUE(std::isnan(nans[0]) && std::signbit(nans[0]));
  EXPECT_EQ(nans[1], -inf);
  EXPECT_EQ(nans[2], 0.0);
  EXPECT_EQ(nans[3], inf);
  EXPECT_TRUE(std::isnan(nans[4]) && !std::signbit(nans[4]));

  std::vector<double> four = {4, 1, 3, 2};
  ocr::sort_f64_total(four);
  EXPECT_EQ(four, (std::vector<double>{1, 2, 3, 4}));
  // The element at size / 2 is the upper of the two middle values for an even length: index 2 of
  // {1, 2, 3, 4} is 3, not 2 or 2.5. For five elements index 2 is the true middle.
  EXPECT_EQ(four[four.size() / 2], 3);
  std::vector<double> five = {5, 1, 4, 2, 3};
  ocr::sort_f64_total(five);
  EXPECT_EQ(five[five.size() / 2], 3);
}

TEST(PlainOrderings, RectanglesInReadingOrder) {
  std::vector<phone::Rect> r = {{0, 11, 1, 1}, {50, 10, 1, 1}, {7, 10, 9, 9}, {7, 10, 1, 2},
                                {0, 4294967295u, 1, 1}, {4294967295u, 0, 1, 1}};
  // Top edge decides first, then left edge, both unsigned, so a top of 4294967295 comes last. The
  // rectangles {7, 10, 9, 9} and {7, 10, 1, 2} differ in size alone and keep their list order.
  phone::sort_points_yx(r);
  const std::vector<phone::Rect> expect = {{4294967295u, 0, 1, 1}, {7, 10, 9, 9}, {7, 10, 1, 2},
                                           {50, 10, 1, 1},          {0, 11, 1, 1}, {0, 4294967295u, 1, 1}};
  EXPECT_EQ(r, expect);
}

}  // namespace

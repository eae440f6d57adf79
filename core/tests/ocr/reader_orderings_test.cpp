// The edge cases of the readers' orderings (engine pass, help box and chat, phone, phone reader, snapshot, memory and
// provider call), one table or small fixture per ordering. Long-list behaviour is in orderings_random_test.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "chat/orderings.h"
#include "chat/panel.h"
#include "engine/orderings.h"
#include "memory/orderings.h"
#include "phone/items.h"
#include "phone/orderings.h"
#include "phone/probes.h"
#include "phone_read/orderings.h"
#include "snapshot/orderings.h"
#include "translate/orderings.h"

namespace {

using ocr::OcrWord;
using Idx = std::vector<std::size_t>;

OcrWord W(std::uint32_t x, std::uint32_t y, std::uint32_t h) {
  OcrWord w;
  w.text = std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(h);
  w.x = x;
  w.y = y;
  w.h = h;
  w.w = 1;
  return w;
}

// ---- engine pass and help box ----

TEST(EngineOrderings, HalfPixelCentreAndLeftEdge) {
  const std::vector<OcrWord> words = {
      W(0, 10, 5),   // 0: centre 12.5
      W(0, 12, 1),   // 1: centre 12.5
      W(0, 12, 0),   // 2: centre 12.0, although the integer centre of all three is 12
      W(7, 40, 10),  // 3: centre 45
      W(7, 40, 11),  // 4: centre 45.5
      W(3, 0, 0),    // 5
  };
  const auto before = words;
  struct Case {
    const char* why;
    void (*sort)(Idx&, const std::vector<OcrWord>&);
    Idx in, want;
  };
  const Case cases[] = {
      {"equal half-pixel centres keep their order; 12.0 first", engine::sort_idx_by_mid_y_l2581, {0, 1, 2}, {2, 0, 1}},
      {"the same, from the other order", engine::sort_idx_by_mid_y_l2581, {1, 0, 2}, {2, 1, 0}},
      {"heights 10 and 11 at one top: the shorter first", engine::sort_idx_by_mid_y_l2581, {4, 3}, {3, 4}},
      {"equal left edges stay in list order", engine::sort_idx_by_left_l5108, {3, 5, 4, 0}, {0, 5, 3, 4}},
      {"one position", engine::sort_idx_by_left_l5108, {2}, {2}},
      {"no positions", engine::sort_idx_by_mid_y_l2581, {}, {}},
  };
  for (const Case& c : cases) {
    Idx v = c.in;
    c.sort(v, words);
    EXPECT_EQ(v, c.want) << c.why;
  }
  EXPECT_EQ(words, before);
}

TEST(ChatOrderings, BrightnessDarkestFirstEqualBrightnessInOrder) {
  using C = chat::Rgb8;
  const std::vector<C> in = {{255, 255, 255}, {255, 0, 0}, {100, 100, 100}, {0, 255, 0}, {0, 0, 0}, {0, 0, 255}};
  std::vector<C> v = in;
  chat::sort_rgb_by_brightness(v);
  EXPECT_EQ(v, (std::vector<C>{{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {100, 100, 100}, {255, 255, 255}}));

  // A long list takes the counting path: the three colours of brightness 255 still come in the order gathered.
  std::vector<C> lots;
  for (int i = 0; i < 300; ++i) lots.insert(lots.end(), in.begin(), in.end());
  chat::sort_rgb_by_brightness(lots);
  ASSERT_EQ(lots.size(), 1800u);
  EXPECT_EQ(lots[0], (C{0, 0, 0}));
  for (std::size_t i = 0; i < 900; ++i) EXPECT_EQ(lots[300 + i], in[i % 3 == 0 ? 1 : i % 3 == 1 ? 3 : 5]) << i;
  EXPECT_EQ(lots.back(), (C{255, 255, 255}));
}

// ---- chat reader ----

TEST(ChatOrderings, ChannelOrderAndMedian) {
  std::vector<chat::Rgb8> v = {{10, 0, 0}, {9, 200, 200}, {10, 7, 7}};
  chat::sort_rgb_by_channel_l139(v, 0);
  EXPECT_EQ(v[0], (chat::Rgb8{9, 200, 200}));
  EXPECT_EQ(v[1].r, 10);  // which of the two reds of 10 comes first is not fixed
  EXPECT_EQ(chat::median_colour({{10, 200, 0}, {20, 100, 0}}), (chat::Rgb8{20, 200, 0}));
  EXPECT_EQ(chat::median_colour({}), (chat::Rgb8{0, 0, 0}));
}

TEST(ChatOrderings, EmojiBoxesByRowThenLeft) {
  using R = ocr::PixelRect;
  struct Case {
    const char* why;
    std::uint32_t height;
    std::vector<R> in, want;
  };
  const Case cases[] = {
      {"centre 35 (row 1) before centre 41 (row 2) whatever the left edges", 20,
       {{0, 38, 5, 6}, {50, 30, 5, 10}}, {{50, 30, 5, 10}, {0, 38, 5, 6}}},
      {"centres 22 and 39 share row 1 and go by left edge", 20,
       {{30, 36, 5, 6}, {10, 20, 5, 4}}, {{10, 20, 5, 4}, {30, 36, 5, 6}}},
      {"one row and one left edge keep their order", 20,
       {{10, 36, 1, 6}, {10, 20, 2, 4}}, {{10, 36, 1, 6}, {10, 20, 2, 4}}},
      {"height 0 orders by the integer centre, then left", 0,
       {{5, 11, 1, 2}, {1, 10, 1, 4}, {0, 11, 1, 0}}, {{0, 11, 1, 0}, {1, 10, 1, 4}, {5, 11, 1, 2}}},
      {"empty", 20, {}, {}},
  };
  for (const Case& c : cases) {
    auto v = c.in;
    chat::sort_rects_by_row(v, c.height);
    EXPECT_EQ(v, c.want) << c.why;
  }
}

// ---- phone screen ----

TEST(PhoneOrderings, ColoursByChannelAndDistance) {
  std::vector<phone::Rgb> v = {{200, 10, 0}, {0, 10, 255}, {5, 3, 5}};
  phone::sort_rgb_by_channel_l64(v, 1);
  EXPECT_EQ(v, (std::vector<phone::Rgb>{{5, 3, 5}, {200, 10, 0}, {0, 10, 255}}));
  EXPECT_EQ(phone::median_colour({{10, 200, 0}, {20, 100, 0}}), (phone::Rgb{20, 200, 0}));

  std::vector<phone::Rgb> d = {{100, 100, 100}, {30, 160, 150}, {0, 100, 100}, {100, 20, 100}, {100, 180, 100}};
  phone::sort_rgb_by_distance(d, {100, 100, 100});
  // 100 first, then the two at 80 in gathering order, then 70; the reference itself last
  EXPECT_EQ(d, (std::vector<phone::Rgb>{{0, 100, 100}, {100, 20, 100}, {100, 180, 100}, {30, 160, 150}, {100, 100, 100}}));
}

TEST(PhoneOrderings, GroupsByMeanCentre) {
  const std::vector<OcrWord> w = {W(0, 8, 4), W(0, 5, 10), W(0, 9, 4), W(0, 28, 4)};  // centres 10, 10, 11, 30
  const phone::WordGroup low{&w[3]};
  const phone::WordGroup first{&w[0]};        // mean 10, built first by its lower line index
  const phone::WordGroup pair{&w[1], &w[2]};  // 21 / 2 = 10
  std::vector<phone::WordGroup> groups = {low, first, pair};
  phone::sort_groups_by_mid_y_l1554(groups);
  EXPECT_EQ(groups, (std::vector<phone::WordGroup>{first, pair, low}));

  // An empty group (the line builder never makes one) counts as mean 0 instead of dividing by zero.
  EXPECT_EQ(phone::group_mean_centre({}), 0u);
  std::vector<phone::WordGroup> with_empty = {pair, {}};
  phone::sort_groups_by_mid_y_l1554(with_empty);
  EXPECT_TRUE(with_empty[0].empty());
}

TEST(PhoneOrderings, PiecesByUnsignedTopAndTypicalPicture) {
  auto piece = [](std::string text, std::uint32_t top) {
    phone::PhoneItem p;
    p.text = std::move(text);
    p.rect = {0, top, 10, 10};
    return p;
  };
  std::vector<phone::PhoneItem> pieces = {piece("high", 2147483653u), piece("a", 7), piece("b", 7), piece("top", 0)};
  phone::sort_records_by_key(pieces);
  std::string order;
  for (const auto& p : pieces) order += p.text + " ";
  EXPECT_EQ(order, "top a b high ");  // a top above 2^31 is a large unsigned number, not a negative one

  std::vector<phone::PhoneAvatar> two = {{0, 0, 30}, {0, 0, 24}};
  phone::sort_by_u32_at8(two);
  EXPECT_EQ(two[two.size() / 2].size, 30u);
  std::vector<phone::PhoneAvatar> equal = {{1, 0, 24}, {2, 0, 24}};
  phone::sort_by_u32_at8(equal);
  EXPECT_EQ(equal[equal.size() / 2].dx, 2);  // the later of two equal pictures is the typical one
}

// ---- phone reader ----

TEST(PhoneReaderOrderings, LinesAndEmoji) {
  auto line = [](std::string text, double y) {
    ocr::RecognizedLine l;
    l.text = std::move(text);
    l.y0 = y;
    return l;
  };
  std::vector<ocr::RecognizedLine> lines = {line("pos", 0.0), line("b", 5.0), line("neg", -0.0), line("c", 5.0)};
  phone_read::sort_boxes_by_top(lines);
  std::string order;
  for (const auto& l : lines) order += l.text + " ";
  EXPECT_EQ(order, "neg pos b c ");

  std::vector<phone_read::BubbleEmoji> bubble = {{0, 3, 5}, {1, 2, 30}, {2, 2, 10}, {3, 2, 10}};
  phone_read::sort_l932(bubble);
  Idx hits;
  for (const auto& e : bubble) hits.push_back(e.hit);
  EXPECT_EQ(hits, (Idx{2, 3, 1, 0}));

  std::vector<phone_read::PlacedEmoji> placed = {{1, 20, "a"}, {3, 5, "b"}, {1, 90, "c"}, {3, 5, "d"}};
  phone_read::sort_l954(placed);
  order.clear();
  for (const auto& e : placed) order += e.name;
  EXPECT_EQ(order, "bdca");

  const std::vector<phone_read::EmojiHit> free = {{"", 40, 10, 8, 8, {}}, {"", 5, 10, 8, 8, {}}, {"", 5, 2, 8, 8, {}}};
  Idx by_top = {0, 1, 2};
  phone_read::sort_records_by_f64_b(by_top, free);
  EXPECT_EQ(by_top, (Idx{2, 0, 1}));  // 0 and 1 share a top edge
  Idx by_left = {0, 1, 2};
  phone_read::sort_records_by_f64_a(by_left, free);
  EXPECT_EQ(by_left, (Idx{1, 2, 0}));  // 1 and 2 share a left edge
}

TEST(PhoneReaderOrderings, EmojiMatchesNearestFirstUnderTotalOrder) {
  std::vector<phone_read::EmojiMatch> m = {{0.2f, 0}, {std::nanf(""), 1}, {0.1f, 2}, {0.2f, 3}, {0.1f, 4}};
  phone_read::sort_by_f32(m);
  Idx refs;
  for (const auto& x : m) refs.push_back(x.second);
  EXPECT_EQ(refs, (Idx{2, 4, 0, 3, 1}));  // equal distances in table order; a NaN distance last, not anywhere
}

TEST(PhoneReaderOrderings, ColourProbes) {
  using C = phone_read::Colour;
  std::vector<C> v = {{255, 0, 0}, {85, 0, 0}, {0, 255, 0}, {0, 0, 255}};
  phone_read::sort_colours_by_luma_desc(v);
  EXPECT_EQ(v[0], (C{0, 255, 0}));  // 1530
  EXPECT_EQ(v[1], (C{255, 0, 0}));  // 765
  // 255 each: either order
  EXPECT_TRUE(std::is_permutation(v.begin() + 2, v.end(), std::vector<C>{{85, 0, 0}, {0, 0, 255}}.begin()));

  std::vector<C> d = {{255, 255, 255}, {200, 200, 200}, {0, 0, 0}};
  phone_read::sort_colours_by_distance(d, {200, 200, 200});
  EXPECT_EQ(d, (std::vector<C>{{0, 0, 0}, {255, 255, 255}, {200, 200, 200}}));

  std::vector<phone_read::ToneSample> t = {{900, 60}, {2550, 0}, {900, -6}};
  phone_read::sort_pairs_desc(t);
  EXPECT_EQ(t[0], (phone_read::ToneSample{2550, 0}));
  EXPECT_EQ(t[1].luma, 900);
  EXPECT_EQ(t[2].luma, 900);

  std::vector<double> s = {12.5, 255.0, 0.0};
  phone_read::sort_f64_desc(s);
  EXPECT_EQ(s, (std::vector<double>{255.0, 12.5, 0.0}));
}

// ---- snapshot translation ----

TEST(SnapshotOrderings, WordsLinesAndSamples) {
  const std::vector<OcrWord> words = {
      W(50, 10, 4),  // 0: centre 12
      W(0, 10, 5),   // 1: odd height: 10 + (5 - 1) / 2 = 12
      W(0, 11, 2),   // 2: centre 12, left 0 like word 1
      W(9, 0, 8),    // 3: centre 4
  };
  Idx reading = {0, 1, 2, 3};
  snapshot::sort_idx_reading_order_l339(reading, words);
  EXPECT_EQ(reading, (Idx{3, 1, 2, 0}));  // equal centre and left: the lower index first
  Idx line = {0, 2, 1};
  snapshot::sort_idx_by_left_l388(line, words);
  EXPECT_EQ(line, (Idx{2, 1, 0}));  // equal left edges in the order they joined

  std::vector<snapshot::TextLine> lines(4);
  lines[0] = {{0}, {30, 20, 40, 30}};
  lines[1] = {{1}, {5, 20, 9, 30}};
  lines[2] = {{2}, {30, 20, 90, 25}};
  lines[3] = {{3}, {99, 3, 100, 9}};
  snapshot::sort_blocks_reading_order(lines);
  Idx made;
  for (const auto& l : lines) made.push_back(l.words[0]);
  EXPECT_EQ(made, (Idx{3, 1, 0, 2}));

  // Sixteen samples at one distance: the first eighth is the two sampled first.
  std::vector<std::uint16_t> distances(16, 100);
  distances[9] = 99;
  Idx kept;
  snapshot::for_each_farthest(distances, 2, [&](std::size_t i) { kept.push_back(i); });
  EXPECT_EQ(kept, (Idx{0, 1}));
  std::vector<snapshot::PixelSample> samples = {{0, 0, 0, 5}, {1, 0, 0, 700}, {2, 0, 0, 5}, {3, 0, 0, 0}};
  snapshot::sort_desc_by_i32(samples);
  EXPECT_EQ(samples, (std::vector<snapshot::PixelSample>{{1, 0, 0, 700}, {0, 0, 0, 5}, {2, 0, 0, 5}, {3, 0, 0, 0}}));
}

// ---- translation memory and the provider call ----

TEST(MemoryOrderings, ByteOrderSpansAndScores) {
  std::vector<std::string> words = {"abc", "\xc3\xa9t\xc3\xa9", "a", "Zed", "9lives", "ab", "zoo"};
  memory::sort_strings(words);
  // prefix first; digits before letters; upper case before lower; a multi-byte start after every ASCII one
  EXPECT_EQ(words, (std::vector<std::string>{"9lives", "Zed", "a", "ab", "abc", "zoo", "\xc3\xa9t\xc3\xa9"}));
  std::vector<std::string_view> views = {"b", "\xe2\x80\x94", "a", "a"};
  memory::sort_strs(views);
  EXPECT_EQ(views, (std::vector<std::string_view>{"a", "a", "b", "\xe2\x80\x94"}));

  std::vector<memory::ByteSpan> spans = {{4, 4}, {3, 7}, {3, 5}};
  memory::sort_pairs(spans);
  EXPECT_EQ(spans, (std::vector<memory::ByteSpan>{{3, 5}, {3, 7}, {4, 4}}));

  std::vector<std::pair<double, int>> scored = {{0.73, 0}, {-0.0, 1}, {0.80, 2}, {0.0, 3}, {0.73, 4}};
  memory::sort_by_score_desc(scored);
  std::vector<int> order;
  for (const auto& s : scored) order.push_back(s.second);
  EXPECT_EQ(order, (std::vector<int>{2, 0, 4, 3, 1}));  // equal scores keep their order; +0 before -0

  const memory::KeyList one(1), three(3), three_too(3);
  std::vector<const memory::KeyList*> lists = {&three, &one, &three_too};
  memory::sort_refs_by_key(lists);
  EXPECT_EQ(lists[0], &one);  // the two lists of three keys may come in either order
  std::vector<memory::CandidateCount> counts = {{7, 1}, {8, 3}, {9, 1}};
  memory::sort_by_count_desc(counts);
  EXPECT_EQ(counts[0], (memory::CandidateCount{8, 3}));
}

TEST(TranslateOrderings, MarksByNumberEqualNumbersInLineOrder) {
  std::vector<translate::MarkRecord> marks = {{2, "first", false}, {1, "one", false}, {2, "second", true}};
  translate::sort_by_i64(marks);
  ASSERT_EQ(marks.size(), 3u);
  EXPECT_EQ(marks[0].number, 1u);
  EXPECT_EQ(marks[1].word, "first");
  EXPECT_EQ(marks[2].word, "second");
}

}  // namespace

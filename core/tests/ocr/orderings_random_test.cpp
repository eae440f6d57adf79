// Every stable ordering against a reference insertion sort on random lists with many ties, every unstable one checked
// for what its callers read, and every comparator checked to be a strict weak order. This file is also built with
// -D_GLIBCXX_DEBUG (see debug_order/).
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "chat/orderings.h"
#include "engine/orderings.h"
#include "game_icons/orderings.h"
#include "memory/orderings.h"
#include "ocr/orderings.h"
#include "pagescript/orderings.h"
#include "phone/items.h"
#include "phone/orderings.h"
#include "phone_read/orderings.h"
#include "snapshot/orderings.h"
#include "translate/orderings.h"
#include "ordering_checks.h"

namespace {
using Scored = std::pair<double, std::uint32_t>;
}  // namespace

namespace ordering_checks {

// These specialisations must stand before the first check that uses them, since C++ does not allow
// specialising a template after it has been instantiated for that type. This one must also precede
// the one for IconLine, which calls it for its items. Comparing what covers both the kind of item
// held and its value.
template <>
bool same<ocr::LineItem>(const ocr::LineItem& a, const ocr::LineItem& b) {
  return a.x == b.x && a.what == b.what;
}
// The row generator stores the list index in centre, so rows with equal word counts, even empty
// ones, can still be told apart.
template <>
bool same<ocr::TextRow>(const ocr::TextRow& a, const ocr::TextRow& b) {
  return a.centre == b.centre && a.words == b.words;
}
// The centre goes through same<double>, which compares bits. With plain == a group whose centre is
// NaN would differ from its own copy, and a correct sort would be reported as wrong.
template <>
bool same<ocr::LineGroup>(const ocr::LineGroup& a, const ocr::LineGroup& b) {
  return same(a.median_centre, b.median_centre) && a.words == b.words;
}
template <>
bool same<ocr::LineBox>(const ocr::LineBox& a, const ocr::LineBox& b) {
  return same(a.top, b.top) && same(a.bottom, b.bottom) && a.words == b.words;
}
// The sizes are compared first because the loop indexes both item lists by the length of a.
template <>
bool same<ocr::IconLine>(const ocr::IconLine& a, const ocr::IconLine& b) {
  if (!same(a.centre, b.centre) || a.items.size() != b.items.size()) return false;
  for (std::size_t i = 0; i < a.items.size(); ++i) {
    if (!same(a.items[i], b.items[i])) return false;
  }
  return true;
}
// The generator writes the list index into name, so a swap of two equal scores shows up as a
// difference.
template <>
bool same<game_icons::IconScore>(const game_icons::IconScore& a, const game_icons::IconScore& b) {
  return a.name == b.name && same(a.score, b.score);
}
// Compares the text, which holds the list index in the random lists, and two coordinates by their
// bits.
template <>
bool same<ocr::RecognizedWord>(const ocr::RecognizedWord& a, const ocr::RecognizedWord& b) {
  return a.text == b.text && same(a.x, b.x) && same(a.y, b.y);
}

template <>
bool same<ocr::RecognizedLine>(const ocr::RecognizedLine& a, const ocr::RecognizedLine& b) {
  return a.text == b.text && same(a.y0, b.y0);
}
// The field hit carries the list index in the random lists, so bubbles with equal row and cx stay
// distinguishable.
template <>
bool same<phone_read::BubbleEmoji>(const phone_read::BubbleEmoji& a, const phone_read::BubbleEmoji& b) {
  return a.hit == b.hit && a.row == b.row && same(a.cx, b.cx);
}
template <>
bool same<phone_read::PlacedEmoji>(const phone_read::PlacedEmoji& a, const phone_read::PlacedEmoji& b) {
  return a.line == b.line && same(a.cx, b.cx) && a.name == b.name;
}
// Needed although the two members could be compared with ==: the score may be NaN, which has to
// count as equal to its own copy.
template <>
bool same<phone_read::EmojiMatch>(const phone_read::EmojiMatch& a, const phone_read::EmojiMatch& b) {
  return same(a.first, b.first) && a.second == b.second;
}
// The word list holds the list index in the random lists and so identifies the line; of the box,
// the top and left edges are compared.
template <>
bool same<snapshot::TextLine>(const snapshot::TextLine& a, const snapshot::TextLine& b) {
  return a.words == b.words && a.box.top == b.box.top && a.box.left == b.box.left;
}
template <>
bool same<translate::MarkRecord>(const translate::MarkRecord& a, const translate::MarkRecord& b) {
  return a.number == b.number && a.word == b.word && a.at_end == b.at_end;
}
// The equality that std::pair brings along would compare the scores with ==, so a NaN score would
// never match itself. Going through same<double> avoids that.
template <>
bool same<Scored>(const Scored& a, const Scored& b) {
  return same(a.first, b.first) && a.second == b.second;
}

}  // namespace ordering_checks

namespace {

using namespace ordering_checks;

// ---- generators with many ties and special floats ----

double special_double(Rng& rng) {
  // Draws from few values so that ties are common, and mixes in what breaks naive float
  // comparisons: NaNs of both signs, infinities and both zeros. Use it for comparators that order
  // all bit patterns; under plain < a NaN would tie with 1.5 and with 2.0 while those two do not
  // tie, and the strict weak order check would fail.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const double table[] = {nan, -nan, inf, -inf, 0.0, -0.0, 1.5, -1.5, 2.0, 1e300, -1e-300, 3.0};
  if (rng() % 4 == 0) {  // a NaN with a random payload and sign
    // The lowest bit is always set because an all-ones exponent with a zero fraction means
    // infinity, not NaN.
    std::uint64_t bits = 0x7ff0000000000001ull | (rng() & 0x000fffffffffffffull);
    if (rng() % 2) bits |= 0x8000000000000000ull;
    return std::bit_cast<double>(bits);
  }
  return table[rng() % 12];
}

// Narrowing adds ties: -1e-300 is too small for a float and becomes -0.0 under the usual rounding,
// so it meets the -0.0 from the table.
float special_float(Rng& rng) { return static_cast<float>(special_double(rng)); }

// Gives 0.0 to 5.5 in steps of 0.5, all exact in binary, without NaN or negative zero. That makes
// it fit for comparators that treat keys as ordinary numbers.
double finite_half(Rng& rng) { return static_cast<double>(rng() % 12) * 0.5; }

// Text and extra both carry the position i, so no two words of a list are equal and a swapped tie
// is noticed. Heights run from 0 to 5, which brings in odd ones, where integer and float centres
// differ. The top edge can be 4294967295, where adding half a height, such as 4 / 2 = 2, goes past
// the 32-bit range.
ocr::OcrWord random_word(Rng& rng, std::size_t i) {
  ocr::OcrWord w;
  w.text = std::to_string(i);
  w.x = tie_u32(rng);
  w.y = tie_u32(rng);
  w.h = static_cast<std::uint32_t>(rng() % 6);
  w.w = static_cast<std::uint32_t>(rng() % 5);
  w.line = tie_u32(rng);
  w.extra = static_cast<std::uint32_t>(i);
  return w;
}

// The fixed seed makes the list the same on each call with the same n, independent of which checks
// ran before.
std::vector<ocr::OcrWord> shared_words(std::size_t n) {
  Rng rng(1234);
  std::vector<ocr::OcrWord> ws;
  for (std::size_t i = 0; i < n; ++i) ws.push_back(random_word(rng, i));
  return ws;
}

// Each call pairs the sort under test with the comparator that drives the reference sort, so the
// two must describe the same order. Word texts differ within a list, which makes any change in the
// order of ties visible.
TEST(OrderingsRandom, WordRecordsAndReferences) {
  check_ordering<ocr::OcrWord>("sort_words_by_left", random_word, ocr::sort_words_by_left, ocr::cmp::word_left{});
  check_ordering<ocr::OcrWord>("sort_words_by_mid_y", random_word, ocr::sort_words_by_mid_y, ocr::cmp::word_mid_y{});
  check_ordering<ocr::OcrWord>("sort_words_reading_order", random_word, ocr::sort_words_reading_order,
                               ocr::cmp::reading_order{});

  // The generated references are pointers into this list, so it has to outlive the checks below
  // and must not be resized.
  const auto pool = shared_words(5000);
  // The same word can be drawn more than once. References are compared as pointers, so two words
  // with equal keys still count as different.
  auto ref_gen = [&](Rng& rng, std::size_t) -> ocr::WordRef { return &pool[rng() % pool.size()]; };
  check_ordering<ocr::WordRef>("sort_word_refs_by_left", ref_gen, ocr::sort_word_refs_by_left, ocr::cmp::ref_left{});
  check_ordering<ocr::WordRef>("sort_word_refs_by_mid_y", ref_gen, ocr::sort_word_refs_by_mid_y,
                               ocr::cmp::ref_mid_y{});
}

// Runs the index sorts of three namespaces over one shared word list, choosing the reference
// comparator by kind. The indices are drawn with repeats, so a list may name one word several
// times.
TEST(OrderingsRandom, WordIndices) {
  const auto words = shared_words(5000);
  const auto before = words;
  auto idx_gen = [&](Rng& rng, std::size_t) -> std::size_t { return rng() % words.size(); };
  using Fn = void (*)(std::vector<std::size_t>&, const std::vector<ocr::OcrWord>&);
  struct Entry {
    const char* name;
    Fn fn;
    // The value 4 stands for the reading order of the snapshot namespace.
    int kind;  // 0 left, 1 integer centre, 2 float centre descending, 3 float centre ascending
  };
  const Entry entries[] = {
      {"sort_idx_by_mid_y_l1014", ocr::sort_idx_by_mid_y_l1014, 1},
      {"sort_idx_by_mid_y_l1078", ocr::sort_idx_by_mid_y_l1078, 2},
      {"sort_idx_by_left_l1104", ocr::sort_idx_by_left_l1104, 0},
      {"sort_idx_by_left_l1156", ocr::sort_idx_by_left_l1156, 0},
      {"sort_idx_by_left_l794", ocr::sort_idx_by_left_l794, 0},
      {"sort_idx_by_mid_y_l884", ocr::sort_idx_by_mid_y_l884, 1},
      {"sort_idx_by_left_l923", ocr::sort_idx_by_left_l923, 0},
      {"sort_idx_by_left_l1408", ocr::sort_idx_by_left_l1408, 0},
      {"engine::sort_idx_by_left_l5108", engine::sort_idx_by_left_l5108, 0},
      {"engine::sort_idx_by_mid_y_l2581", engine::sort_idx_by_mid_y_l2581, 3},
      {"snapshot::sort_idx_reading_order_l339", snapshot::sort_idx_reading_order_l339, 4},
      {"snapshot::sort_idx_by_left_l388", snapshot::sort_idx_by_left_l388, 0},
  };
  // A new kind needs its own line in this loop: an entry whose kind matches none of the conditions
  // would be passed over without a check.
  for (const auto& e : entries) {
    // Binds the word list, because check_ordering calls a sort with the list alone. The
    // comparators get the same list by pointer, so both sides read the same keys.
    auto sort = [&](std::vector<std::size_t>& v) { e.fn(v, words); };
    if (e.kind == 0) check_ordering<std::size_t>(e.name, idx_gen, sort, ocr::cmp::idx_left{&words});
    if (e.kind == 1) check_ordering<std::size_t>(e.name, idx_gen, sort, ocr::cmp::idx_mid_y{&words});
    if (e.kind == 2) check_ordering<std::size_t>(e.name, idx_gen, sort, ocr::cmp::idx_centre_desc{&words});
    if (e.kind == 3) check_ordering<std::size_t>(e.name, idx_gen, sort, engine::cmp::idx_half_centre{&words});
    if (e.kind == 4) check_ordering<std::size_t>(e.name, idx_gen, sort, snapshot::cmp::idx_reading_order{&words});
  }
  // Compared once after all entries have run: the index sorts may reorder indices but must leave
  // the words unchanged.
  EXPECT_EQ(words, before);
}

TEST(OrderingsRandom, RowsLinesAndBoxes) {
  // Rows hold 0 to 3 words, so a list of 5000 has only four different keys and long runs of ties.
  auto row_gen = [](Rng& rng, std::size_t i) {
    ocr::TextRow r;
    r.centre = static_cast<std::uint32_t>(i);
    r.words.assign(rng() % 4, i);
    return r;
  };
  check_ordering<ocr::TextRow>("sort_rows_by_word_count_desc", row_gen, ocr::sort_rows_by_word_count_desc,
                               ocr::cmp::row_word_count_desc{});
  // Centres may be NaN or a signed zero, so both the sort and its comparator have to place every
  // double.
  auto group_gen = [](Rng& rng, std::size_t i) { return ocr::LineGroup{special_double(rng), {i}}; };
  check_ordering<ocr::LineGroup>("sort_lines_by_median_mid_y", group_gen, ocr::sort_lines_by_median_mid_y,
                                 ocr::cmp::group_median_centre{});
  // The key alone varies between boxes, apart from the word list, which holds the index and
  // exposes swapped ties.
  auto box_gen = [](Rng& rng, std::size_t i) { return ocr::LineBox{special_double(rng), 0.0, 0.0, {i}}; };
  check_ordering<ocr::LineBox>("sort_lines_by_f64", box_gen, ocr::sort_lines_by_f64, ocr::cmp::line_box_top{});
  auto rw_gen = [](Rng& rng, std::size_t i) {
    return ocr::RecognizedWord{std::to_string(i), special_double(rng), 0.0, 1.0, 1.0, 0};
  };
  check_ordering<ocr::RecognizedWord>("sort_boxes_by_left", rw_gen, ocr::sort_boxes_by_left,
                                      ocr::cmp::recognized_left{});
}

TEST(OrderingsRandom, IconLinesItemsAndPixels) {
  // Ordinary finite values, as f64_numeric and icon_line_centre are checked here with keys free of
  // NaN.
  auto centre_gen = [](Rng& rng, std::size_t) { return finite_half(rng); };
  check_ordering<double>("sort_f64_l2156", centre_gen, ocr::sort_f64_l2156, ocr::cmp::f64_numeric{});
  auto line_gen = [](Rng& rng, std::size_t i) {
    // The single item stores the index, so lines sharing one of the twelve centres remain
    // distinguishable.
    return ocr::IconLine{finite_half(rng), {ocr::LineItem{static_cast<std::uint32_t>(i), std::size_t{i}}}};
  };
  check_ordering<ocr::IconLine>("sort_by_f64_l2164", line_gen, ocr::sort_by_f64_l2164, ocr::cmp::icon_line_centre{});
  check_ordering<ocr::IconLine>("sort_by_f64_l2369", line_gen, ocr::sort_by_f64_l2369, ocr::cmp::icon_line_centre{});
  // About half the items hold a position and half an icon rectangle, with the index i in either.
  // Items with equal left edges therefore differ in what, and a sort that grouped them by kind
  // would break their list order and fail.
  auto item_gen = [](Rng& rng, std::size_t i) {
    ocr::LineItem it;
    it.x = tie_u32(rng);
    if (rng() % 2) {
      it.what = std::size_t{i};
    } else {
      it.what = ocr::IconRect{it.x, static_cast<std::uint32_t>(i), 1, 1};
    }
    return it;
  };
  check_ordering<ocr::LineItem>("sort_by_i32", item_gen, ocr::sort_by_i32, ocr::cmp::item_left{});
  auto px_gen = [](Rng& rng, std::size_t) {
    return ocr::RgbI32{static_cast<std::int32_t>(rng() % 256), static_cast<std::int32_t>(rng() % 3) * 100,
                       static_cast<std::int32_t>(rng() % 256)};
  };
  check_ordering<ocr::RgbI32>("sort_rgb_by_brightness_desc", px_gen, ocr::sort_rgb_by_brightness_desc,
                              ocr::cmp::rgb_brightness_desc{});
}

TEST(OrderingsRandom, IconScoresLumasFloatsAndRectangles) {
  // Scores include NaNs and both zeros; the name holds the index so that equal scores can be told
  // apart.
  auto score_gen = [](Rng& rng, std::size_t i) { return game_icons::IconScore{std::to_string(i), special_float(rng)}; };
  check_ordering<game_icons::IconScore>("sort_scores_desc", score_gen, game_icons::sort_scores_desc,
                                        game_icons::cmp::score_desc{});
  auto luma_gen = [](Rng& rng, std::size_t) { return special_float(rng); };
  check_ordering<float>("sort_border_lumas", luma_gen, game_icons::sort_border_lumas, game_icons::cmp::f32_total{});
  auto f_gen = [](Rng& rng, std::size_t) { return special_double(rng); };
  check_ordering<double>("sort_f64_total", f_gen, ocr::sort_f64_total, ocr::cmp::f64_total{});
  // Width and height hold the index. They identify the rectangle without being part of the order,
  // so the order of two rectangles at the same point can be checked.
  auto rect_gen = [](Rng& rng, std::size_t i) {
    return phone::Rect{tie_u32(rng), tie_u32(rng), static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(i)};
  };
  check_ordering<phone::Rect>(
      "sort_points_yx", rect_gen, [](std::vector<phone::Rect>& v) { phone::sort_points_yx(v); }, phone::cmp::points_yx{});
  // Few distinct channel values, so many colours lie at the same distance from the reference.
  auto colour_gen = [](Rng& rng, std::size_t i) {
    // Green follows the list index while red and blue take four and three values. Greens of 90 and
    // 110, for instance, both lie 10 away from the reference green of 100, so different colours
    // tie when red and blue match.
    return phone::Rgb{static_cast<std::uint32_t>(rng() % 4) * 60, static_cast<std::uint32_t>(i % 256),
                      static_cast<std::uint32_t>(rng() % 3) * 90};
  };
  // The sort and its comparator must get this same reference, or they would measure different
  // distances.
  const phone::Rgb reference{100, 100, 100};
  check_ordering<phone::Rgb>(
      "sort_rgb_by_distance", colour_gen, [&](std::vector<phone::Rgb>& v) { phone::sort_rgb_by_distance(v, reference); },
      phone::cmp::rgb_by_distance{reference});
}

TEST(OrderingsRandom, ChatAndPhoneColours) {
  // Few distinct channel values: many colours share a brightness, a channel byte or a distance.
  auto rgb8_gen = [](Rng& rng, std::size_t) {
    // The product binds as (rng() % 4) * 85, giving 0, 85, 170 or 255 for red; green is 0, 100 or
    // 200.
    return chat::Rgb8{static_cast<std::uint8_t>(rng() % 4 * 85), static_cast<std::uint8_t>(rng() % 3 * 100),
                      static_cast<std::uint8_t>(rng() % 256)};
  };
  check_ordering<chat::Rgb8>("chat::sort_rgb_by_brightness", rgb8_gen, chat::sort_rgb_by_brightness,
                             chat::cmp::rgb_by_brightness{});
  // The random seed comes from the name, which is the same for all three channels, so the three
  // passes sort the same lists by different channels.
  for (int c = 0; c < 3; ++c) {
    check_unstable<chat::Rgb8>(
        "chat::sort_rgb_by_channel_l139", rgb8_gen, [c](std::vector<chat::Rgb8>& v) { chat::sort_rgb_by_channel_l139(v, c); },
        chat::cmp::rgb_by_channel{c});
  }
  // The chat's median colour reads only the byte at n/2 of each channel's order, so shuffling the colours (which
  // reorders equal keys) cannot change it.
  auto medians = [](std::vector<chat::Rgb8> v) {
    std::vector<std::uint8_t> out;
    for (int c = 0; c < 3; ++c) {
      chat::sort_rgb_by_channel_l139(v, c);
      out.push_back(chat::cmp::rgb_by_channel{c}.key(v[v.size() / 2]));
    }
    return out;
  };
  Rng rng(77);
  for (std::size_t n : kLengths) {
    // An empty list has no middle element, and medians would read v[0].
    if (n == 0) continue;
    std::vector<chat::Rgb8> colours;
    for (std::size_t i = 0; i < n; ++i) colours.push_back(rgb8_gen(rng, i));
    std::vector<chat::Rgb8> shuffled = colours;
    std::shuffle(shuffled.begin(), shuffled.end(), rng);
    // Equal medians for both lists show that the unstable order of ties does not reach the result.
    // With keys 0, 85, 85, 170 the byte at index 2 is 85, whichever of the two middle colours
    // lands there.
    EXPECT_EQ(medians(colours), medians(shuffled)) << "length " << n;
  }

  auto rgb_gen = [](Rng& rng, std::size_t i) {
    return phone::Rgb{static_cast<std::uint32_t>(rng() % 4) * 60, static_cast<std::uint32_t>(i % 256),
                      static_cast<std::uint32_t>(rng() % 3) * 90};
  };
  for (int c = 0; c < 3; ++c) {
    // Checked as a stable sort against the reference, unlike the channel sort of the chat
    // namespace above, so colours with the same channel value must keep their list order.
    check_ordering<phone::Rgb>(
        "phone::sort_rgb_by_channel_l64", rgb_gen,
        [c](std::vector<phone::Rgb>& v) { phone::sort_rgb_by_channel_l64(v, c); }, phone::cmp::rgb_by_channel{c});
  }
}

TEST(OrderingsRandom, PhoneGroupsPiecesAndPictures) {
  const auto pool = shared_words(64);
  auto group_gen = [&](Rng& rng, std::size_t) {
    phone::WordGroup g;
    // The count is drawn once, in the loop's initialiser, and lies between 1 and 3, so no group is
    // empty. Groups hold pointers into pool, which must stay unchanged while they are in use.
    for (std::size_t k = 0, n = 1 + rng() % 3; k < n; ++k) g.push_back(&pool[rng() % pool.size()]);
    return g;
  };
  check_ordering<phone::WordGroup>("phone::sort_groups_by_mid_y_l1554", group_gen, phone::sort_groups_by_mid_y_l1554,
                                   phone::cmp::groups_by_mid_y{});
  // The text and left edge carry the index; the top edge is the field with many ties.
  auto piece_gen = [](Rng& rng, std::size_t i) {
    phone::PhoneItem p;
    p.text = std::to_string(i);
    p.rect = {static_cast<std::uint32_t>(i), tie_u32(rng), 1, 1};
    return p;
  };
  check_ordering<phone::PhoneItem>("phone::sort_records_by_key", piece_gen, phone::sort_records_by_key,
                                   phone::cmp::records_by_key{});
  // The first member holds the index, so pictures whose third value ties are still different. The
  // second runs through 0 to -6 and would disturb the expected order if a sort looked at it.
  auto picture_gen = [](Rng& rng, std::size_t i) {
    return phone::PhoneAvatar{static_cast<std::int32_t>(i), -static_cast<std::int32_t>(i % 7), tie_u32(rng)};
  };
  check_ordering<phone::PhoneAvatar>("phone::sort_by_u32_at8", picture_gen, phone::sort_by_u32_at8,
                                     phone::cmp::u32_at8{});
}

TEST(OrderingsRandom, PhoneReaderLinesEmojiAndColours) {
  auto line_gen = [](Rng& rng, std::size_t i) {
    ocr::RecognizedLine l;
    l.text = std::to_string(i);
    l.y0 = special_double(rng);
    return l;
  };
  check_ordering<ocr::RecognizedLine>("phone_read::sort_boxes_by_top", line_gen, phone_read::sort_boxes_by_top,
                                      phone_read::cmp::boxes_by_top{});
  auto bubble_gen = [](Rng& rng, std::size_t i) {
    // The largest 64-bit value is among the rows, so a sort that narrowed the row or read it as
    // signed would disagree with a comparator that does not.
    const std::uint64_t rows[] = {0, 1, 2, 3, UINT64_MAX};
    return phone_read::BubbleEmoji{i, rows[rng() % 5], finite_half(rng)};
  };
  check_ordering<phone_read::BubbleEmoji>("phone_read::sort_l932", bubble_gen, phone_read::sort_l932,
                                          phone_read::cmp::l932{});
  auto placed_gen = [](Rng& rng, std::size_t i) {
    // Four lines and twelve centres give many full ties on both fields; the name holds the index.
    return phone_read::PlacedEmoji{static_cast<std::size_t>(rng() % 4), finite_half(rng), std::to_string(i)};
  };
  check_ordering<phone_read::PlacedEmoji>("phone_read::sort_l954", placed_gen, phone_read::sort_l954,
                                          phone_read::cmp::l954{});
  // These hits are shared by the two position sorts below. The comparators keep a pointer to them,
  // so the list must not change until both checks are done.
  std::vector<phone_read::EmojiHit> hits(5000);
  {
    // A generator of its own with a fixed seed, so the coordinates do not depend on the lists
    // drawn later.
    Rng rng(99);
    for (auto& h : hits) {
      h.x = special_double(rng);
      h.y = special_double(rng);
    }
  }
  // Sorts get positions rather than hits. Positions compare as plain numbers, so two hits with the
  // same coordinate still count as different.
  auto pos_gen = [&](Rng& rng, std::size_t) -> std::size_t { return rng() % hits.size(); };
  check_ordering<std::size_t>(
      "phone_read::sort_records_by_f64_b", pos_gen,
      [&](std::vector<std::size_t>& v) { phone_read::sort_records_by_f64_b(v, hits); },
      phone_read::cmp::records_by_f64_b{&hits});
  check_ordering<std::size_t>(
      "phone_read::sort_records_by_f64_a", pos_gen,
      [&](std::vector<std::size_t>& v) { phone_read::sort_records_by_f64_a(v, hits); },
      phone_read::cmp::records_by_f64_a{&hits});
  // The second member holds the index and identifies matches whose scores have the same bits.
  auto match_gen = [](Rng& rng, std::size_t i) { return phone_read::EmojiMatch{special_float(rng), i}; };
  check_ordering<phone_read::EmojiMatch>("phone_read::sort_by_f32", match_gen, phone_read::sort_by_f32,
                                         phone_read::cmp::by_f32{});
  // The value is its own key, so nothing but the position of NaNs, zeros and numbers can go wrong;
  // equal bit patterns are interchangeable.
  auto f_gen = [](Rng& rng, std::size_t) { return special_double(rng); };
  check_ordering<double>("phone_read::sort_f64_desc", f_gen, phone_read::sort_f64_desc, phone_read::cmp::f64_desc{});

  auto colour_gen = [](Rng& rng, std::size_t) {
    return phone_read::Colour{static_cast<std::int32_t>(rng() % 4 * 85), static_cast<std::int32_t>(rng() % 3 * 100),
                              static_cast<std::int32_t>(rng() % 256)};
  };
  // Here ties may come out in any order: the check asks for a sorted result with the same
  // elements, so code that uses this sort must not rely on the order of equally bright colours.
  check_unstable<phone_read::Colour>("phone_read::sort_colours_by_luma_desc", colour_gen,
                                     phone_read::sort_colours_by_luma_desc, phone_read::cmp::colours_by_luma_desc{});
  const phone_read::Colour reference{200, 100, 50};
  check_unstable<phone_read::Colour>(
      "phone_read::sort_colours_by_distance", colour_gen,
      [&](std::vector<phone_read::Colour>& v) { phone_read::sort_colours_by_distance(v, reference); },
      phone_read::cmp::colours_by_distance{reference});
  // The first value is one of six, from 0 to 2550 in steps of 510, and the second lies between
  // -255 and 255. The first ties often, which leaves many pairs that differ in the second value
  // alone, negative ones included.
  auto tone_gen = [](Rng& rng, std::size_t) {
    return phone_read::ToneSample{static_cast<std::int32_t>(rng() % 6 * 510), static_cast<std::int32_t>(rng() % 511) - 255};
  };
  check_unstable<phone_read::ToneSample>("phone_read::sort_pairs_desc", tone_gen, phone_read::sort_pairs_desc,
                                         phone_read::cmp::pairs_desc{});
}

TEST(OrderingsRandom, SnapshotLinesAndSamples) {
  // Top and left both come from a small set of values with the unsigned extremes mixed in, so ties
  // on the top edge and on both edges occur; the word list identifies the line.
  auto line_gen = [](Rng& rng, std::size_t i) {
    snapshot::TextLine l;
    l.words = {i};
    l.box.top = tie_u32(rng);
    l.box.left = tie_u32(rng);
    return l;
  };
  check_ordering<snapshot::TextLine>("snapshot::sort_blocks_reading_order", line_gen,
                                     snapshot::sort_blocks_reading_order, snapshot::cmp::blocks_reading_order{});
  // Distances are multiples of 109 up to 7 * 109 = 763, so all of them stay inside the range of
  // the counting table.
  auto sample_gen = [](Rng& rng, std::size_t i) {
    return snapshot::PixelSample{static_cast<std::uint32_t>(i), 0, 0, static_cast<std::int32_t>(rng() % 8 * 109)};
  };
  check_ordering<snapshot::PixelSample>("snapshot::sort_desc_by_i32", sample_gen, snapshot::sort_desc_by_i32,
                                        snapshot::cmp::desc_by_i32{});
  // A distance outside 0..765 leaves the counting table for the comparison sort, with the same order.
  auto wide_gen = [](Rng& rng, std::size_t i) {
    // The values -1 and 766 lie one step outside the table at either end. INT32_MIN and INT32_MAX
    // would overflow a comparison done by subtraction.
    const std::int32_t odd[] = {-1, 766, INT32_MAX, INT32_MIN};
    // About one sample in 50 is out of range. Short lists mostly have none, while a list of 5000
    // holds about 100 among values from 0 to 3, so both paths are likely to run.
    const std::int32_t d = rng() % 50 == 0 ? odd[rng() % 4] : static_cast<std::int32_t>(rng() % 4);
    return snapshot::PixelSample{static_cast<std::uint32_t>(i), 0, 0, d};
  };
  check_ordering<snapshot::PixelSample>("snapshot::sort_desc_by_i32 wide", wide_gen, snapshot::sort_desc_by_i32,
                                        snapshot::cmp::desc_by_i32{});

  // The page scripts' colours: pixel channels 0..255, references inside and far outside that range.
  auto px_gen = [](Rng& rng, std::size_t i) {
    return pagescript::PixelColour{static_cast<std::int32_t>(rng() % 3 * 120), static_cast<std::int32_t>(i % 256),
                                   static_cast<std::int32_t>(rng() % 2 * 255)};
  };
  // The last reference forces wide arithmetic: a red of 240 minus INT32_MIN is 2147483888, which
  // no longer fits a signed 32-bit number. A distance that wrapped around there would put colours
  // in the wrong order.
  for (const pagescript::Rgb reference : {pagescript::Rgb{0, 0, 0}, pagescript::Rgb{40, 200, 90},
                                          pagescript::Rgb{-1000, 5, 5}, pagescript::Rgb{INT32_MIN, INT32_MAX, 0}}) {
    check_ordering<pagescript::PixelColour>(
        "pagescript::sort_colours_by_distance", px_gen,
        [&](std::vector<pagescript::PixelColour>& v) { pagescript::sort_colours_by_distance(v, reference); },
        pagescript::cmp::colours_by_distance{reference});
  }
  // A channel outside 0..255 (which a frame never gives) cannot be packed: the comparison sort takes the list.
  auto odd_gen = [&](Rng& rng, std::size_t i) {
    auto c = px_gen(rng, i);
    // About one colour in 100 gets a green of -1 or 256, the nearest values outside the range at
    // either end. The rest stay ordinary, so in-range and odd colours must be ordered correctly
    // against each other.
    if (rng() % 100 == 0) c.g = rng() % 2 ? -1 : 256;
    return c;
  };
  check_ordering<pagescript::PixelColour>(
      "pagescript::sort_colours_by_distance odd channels", odd_gen,
      [](std::vector<pagescript::PixelColour>& v) { pagescript::sort_colours_by_distance(v, {10, 20, 30}); },
      pagescript::cmp::colours_by_distance{{10, 20, 30}});

  // The colour step's counting selection keeps exactly the first eighth of this ordering.
  Rng rng(2024);
  for (std::size_t n : kLengths) {
    std::vector<std::uint16_t> distances;
    std::vector<snapshot::PixelSample> samples;
    for (std::size_t i = 0; i < n; ++i) {
      // A third of the distances lie between 763 and 765. This crowds ties near the top, where the
      // selection cuts, so that it often has to choose among equal distances.
      const auto d = static_cast<std::uint16_t>(rng() % 3 == 0 ? 765 - rng() % 3 : rng() % 766);
      distances.push_back(d);
      // The first channel stores the position, which is read back after sorting to learn which
      // samples came first.
      samples.push_back({static_cast<std::uint32_t>(i), 0, 0, d});
    }
    // One eighth rounded down, but at least 1: 7 samples give 1, 33 give 4 and 100 give 12.
    const std::uint64_t k = std::max<std::uint64_t>(1, n / 8);
    // The sort is stable, so among samples at the cut distance those with the lowest positions are
    // kept. The selection has to make the same choice.
    snapshot::sort_desc_by_i32(samples);
    std::vector<std::size_t> expect;
    // Limited by n because k is 1 even for an empty list, where samples[0] does not exist.
    for (std::size_t i = 0; i < std::min<std::size_t>(k, n); ++i) expect.push_back(samples[i].r);
    // Put back in position order because kept is compared element by element: for_each_farthest
    // must report positions in ascending order, not farthest first.
    std::sort(expect.begin(), expect.end());
    std::vector<std::size_t> kept;
    snapshot::for_each_farthest(distances, k, [&](std::size_t i) { kept.push_back(i); });
    EXPECT_EQ(kept, expect) << "length " << n;
  }
}

TEST(OrderingsRandom, MemoryAndMarks) {
  // Several entries are prefixes of others, upper and lower case are mixed, and two contain bytes
  // above 0x7f. Those bytes must sort after ASCII letters; compared as signed characters they
  // would be negative and come first.
  static const char* const words[] = {"", "a", "ab", "b", "B", "0", "\xc3\xa9", "\xe2\x80\x94x", "abc", "a b"};
  auto str_gen = [](Rng& rng, std::size_t) { return std::string(words[rng() % 10]); };
  // Equal words are identical, so even the unstable byte-order sorts have one possible result.
  check_ordering<std::string>("memory::sort_strings", str_gen, memory::sort_strings, memory::cmp::bytes{});
  // The views point into string literals, which live as long as the program, so no view can
  // dangle.
  auto view_gen = [](Rng& rng, std::size_t) { return std::string_view(words[rng() % 10]); };
  check_ordering<std::string_view>("memory::sort_strs", view_gen, memory::sort_strs, memory::cmp::bytes{});
  // There are 36 possible spans, so long lists repeat them often and many share their first
  // number.
  auto span_gen = [](Rng& rng, std::size_t) {
    return memory::ByteSpan{static_cast<std::size_t>(rng() % 6), static_cast<std::size_t>(rng() % 6)};
  };
  check_ordering<memory::ByteSpan>("memory::sort_pairs", span_gen, memory::sort_pairs, memory::cmp::pairs{});

  std::vector<memory::KeyList> lists(40);
  // List i holds i % 5 copies of i. The eight lists at positions 0, 5, 10 and so on up to 35 are
  // therefore empty and equal in content, though their addresses differ.
  for (std::size_t i = 0; i < lists.size(); ++i) lists[i].assign(i % 5, static_cast<std::uint32_t>(i));
  auto list_gen = [&](Rng& rng, std::size_t) -> const memory::KeyList* { return &lists[rng() % lists.size()]; };
  // The order of two different pointers to equal lists is left open, so the check is the unstable
  // one. It compares pointers, which means that a sort may not replace one such list by another.
  check_unstable<const memory::KeyList*>("memory::sort_refs_by_key", list_gen, memory::sort_refs_by_key,
                                         memory::cmp::refs_by_key{});
  auto count_gen = [](Rng& rng, std::size_t i) {
    // One count in eight is UINT64_MAX, the others are 0 to 3. In a descending order the largest
    // must lead, which fails if the count is cut to 32 bits or read as signed.
    return memory::CandidateCount{static_cast<std::uint32_t>(i), rng() % 8 == 0 ? UINT64_MAX : rng() % 4};
  };
  check_unstable<memory::CandidateCount>("memory::sort_by_count_desc", count_gen, memory::sort_by_count_desc,
                                         memory::cmp::count_desc{});
  // Scores include NaNs of both signs; the second member is the index and shows whether equal
  // scores kept their order.
  auto score_gen = [](Rng& rng, std::size_t i) { return Scored{special_double(rng), static_cast<std::uint32_t>(i)}; };
  check_ordering<Scored>("memory::sort_by_score_desc", score_gen, memory::sort_by_score_desc<std::uint32_t>,
                         memory::cmp::score_desc{});

  auto mark_gen = [](Rng& rng, std::size_t i) {
    // UINT64_MAX read as a signed number is -1 and would come before 1 instead of after 3, so the
    // sort and its comparator must agree on how they read the number.
    const std::uint64_t numbers[] = {1, 2, 3, UINT64_MAX};
    // The word holds the index, so records with equal numbers differ. The flag at_end is random,
    // and a sort that let it break ties against the comparator would be caught.
    return translate::MarkRecord{numbers[rng() % 4], std::to_string(i), rng() % 2 == 0};
  };
  check_ordering<translate::MarkRecord>("translate::sort_by_i64", mark_gen, translate::sort_by_i64,
                                        translate::cmp::by_i64{});
}

}  // namespace

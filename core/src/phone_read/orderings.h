#pragma once
// Orderings of the phone conversation reader: each comparator (phone_read::cmp) and the sort that applies it in
// place. Float keys compare under IEEE 754 totalOrder (order/total_order.h), except the centre x of bubble and placed
// emoji, which comes from whole-pixel boxes and is never NaN. Unstable sorts say so; their callers read only what ties
// cannot change.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ocr/recognizer.h"
#include "order/total_order.h"

namespace phone_read {

struct Colour {
  std::int32_t r = 0;
  std::int32_t g = 0;
  std::int32_t b = 0;
  bool operator==(const Colour&) const = default;
};

// A sample of the screen tone: weighted brightness 3R + 6G + B, and blue minus red.
struct ToneSample {
  std::int32_t luma = 0;
  std::int32_t blue_red = 0;
  bool operator==(const ToneSample&) const = default;
};

// One emoji found on the cut-out: its picture as a PNG data URL, its box in enlarged pixels, and the emoji when the
// picture matched a known one.
struct EmojiHit {
  std::string image;
  double x = 0.0;
  double y = 0.0;
  double w = 0.0;
  double h = 0.0;
  std::optional<std::string> name;
};

// An emoji taken into a piece: the hit it came from, its row (centre / line height, rounded) and its centre x.
struct BubbleEmoji {
  std::size_t hit = 0;
  std::uint64_t row = 0;
  double cx = 0.0;
};

// A named emoji placed on one of a piece's text lines: the line's position in the piece, the centre x, the name.
struct PlacedEmoji {
  std::size_t line = 0;
  double cx = 0.0;
  std::string name;
};

// A match of an emoji picture: its distance to a reference, and the reference's position in the table.
using EmojiMatch = std::pair<float, std::size_t>;

inline std::int32_t weighted_luma(const Colour& c) { return 3 * c.r + 6 * c.g + c.b; }

// Sum of the absolute channel differences, signed 32-bit.
inline std::int32_t colour_distance(const Colour& a, const Colour& r) {
  auto d = [](std::int32_t u, std::int32_t v) { return u > v ? u - v : v - u; };
  return d(a.r, r.r) + d(a.g, r.g) + d(a.b, r.b);
}

namespace cmp {
struct boxes_by_top {
  bool operator()(const ocr::RecognizedLine& a, const ocr::RecognizedLine& b) const {
    return order::total_less(a.y0, b.y0);
  }
};
// Reading order: row (unsigned), then centre x ascending.
struct l932 {
  bool operator()(const BubbleEmoji& a, const BubbleEmoji& b) const {
    return a.row != b.row ? a.row < b.row : a.cx < b.cx;
  }
};
// Last line first, rightmost first.
struct l954 {
  bool operator()(const PlacedEmoji& a, const PlacedEmoji& b) const {
    return a.line != b.line ? a.line > b.line : a.cx > b.cx;
  }
};
// Positions of emoji hits by top edge y.
struct records_by_f64_b {
  const std::vector<EmojiHit>* hits;
  bool operator()(std::size_t a, std::size_t b) const { return order::total_less((*hits)[a].y, (*hits)[b].y); }
};
// Positions of emoji hits by left edge x.
struct records_by_f64_a {
  const std::vector<EmojiHit>* hits;
  bool operator()(std::size_t a, std::size_t b) const { return order::total_less((*hits)[a].x, (*hits)[b].x); }
};
// Distance ascending under totalOrder of 32-bit floats.
struct by_f32 {
  bool operator()(const EmojiMatch& a, const EmojiMatch& b) const { return order::total_less(a.first, b.first); }
};
struct colours_by_luma_desc {
  bool operator()(const Colour& a, const Colour& b) const { return weighted_luma(a) > weighted_luma(b); }
};
struct colours_by_distance {
  Colour reference;
  bool operator()(const Colour& a, const Colour& b) const {
    return colour_distance(a, reference) > colour_distance(b, reference);
  }
};
// Weighted brightness alone; blue minus red plays no part.
struct pairs_desc {
  bool operator()(const ToneSample& a, const ToneSample& b) const { return a.luma > b.luma; }
};
struct f64_desc {
  bool operator()(double a, double b) const { return order::total_less(b, a); }
};
}  // namespace cmp

// Recognised lines top to bottom by the y of their left end; lines at one height keep the recogniser's order.
void sort_boxes_by_top(std::vector<ocr::RecognizedLine>& lines);

// A piece's emoji in reading order; equal rows and centres keep their order (stable).
void sort_l932(std::vector<BubbleEmoji>& emoji);

// Placed emoji, last line first and rightmost first; equal places keep reading order (stable).
void sort_l954(std::vector<PlacedEmoji>& emoji);

// Positions of emoji hits top to bottom, and of one row left to right; equal edges keep their order (stable).
void sort_records_by_f64_b(std::vector<std::size_t>& positions, const std::vector<EmojiHit>& hits);
void sort_records_by_f64_a(std::vector<std::size_t>& positions, const std::vector<EmojiHit>& hits);

// Emoji matches nearest first; equal distances keep the reference table's order (stable).
void sort_by_f32(std::vector<EmojiMatch>& matches);

// Brightest first; colours of equal brightness in any order (unstable).
void sort_colours_by_luma_desc(std::vector<Colour>& colours);

// Farthest from the reference (sum of channel differences) first; equal distances in any order (unstable).
void sort_colours_by_distance(std::vector<Colour>& colours, const Colour& reference);

// Brightest first by weighted brightness alone; equal brightness in any order (unstable).
void sort_pairs_desc(std::vector<ToneSample>& samples);

// Largest first by IEEE 754 totalOrder; equal values keep their order (stable).
void sort_f64_desc(std::vector<double>& values);

}  // namespace phone_read

#pragma once
// Orderings of the phone reader: a comparator (phone::cmp) and the sort that applies it.

#include <cstdint>
#include <vector>

#include "ocr/picture.h"
#include "ocr/word.h"
#include "phone/pixels.h"

namespace phone {

struct PhoneItem;  // phone/items.h

// A rectangle in pixels: left edge, top edge, width, height.
struct Rect {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t w = 0;
  std::uint32_t h = 0;
  bool operator==(const Rect&) const = default;
};

// A square contact picture: its top-left corner as an offset from the item's box, and its side.
struct PhoneAvatar {
  std::int32_t dx = 0;
  std::int32_t dy = 0;
  std::uint32_t size = 0;
  bool operator==(const PhoneAvatar&) const = default;
};

// The words of one text line of the phone screen.
using WordGroup = std::vector<ocr::WordRef>;

// The mean integer vertical centre of a group: the sum of y + h/2 over its words in unsigned 32-bit arithmetic,
// divided by the word count with the remainder dropped. An empty group (the line builder never makes one) counts as 0.
inline std::uint32_t group_mean_centre(const WordGroup& group) {
  if (group.empty()) return 0;
  std::uint32_t sum = 0;
  for (const ocr::OcrWord* w : group) sum += ocr::word_mid_y(*w);
  return sum / static_cast<std::uint32_t>(group.size());
}

namespace cmp {
// Reading order: top edge, then left edge, both unsigned.
struct points_yx {
  template <class R>
  bool operator()(const R& a, const R& b) const {
    return a.y != b.y ? a.y < b.y : a.x < b.x;
  }
};
// One channel (0 R, 1 G, 2 B), ascending.
struct rgb_by_channel {
  int channel = 0;
  bool operator()(const Rgb& a, const Rgb& b) const { return key(a) < key(b); }
  std::uint32_t key(const Rgb& c) const { return channel == 0 ? c.r : channel == 1 ? c.g : c.b; }
};
// Channel distance to a reference colour, largest first.
struct rgb_by_distance {
  Rgb reference;
  bool operator()(const Rgb& a, const Rgb& b) const { return distance(a, reference) > distance(b, reference); }
};
// Mean integer centre of a word group, both means computed afresh at each comparison.
struct groups_by_mid_y {
  bool operator()(const WordGroup& a, const WordGroup& b) const { return group_mean_centre(a) < group_mean_centre(b); }
};
// Top edge of a piece's box, unsigned (a top above 2^31 sorts after smaller ones).
struct records_by_key {
  template <class Piece>
  bool operator()(const Piece& a, const Piece& b) const {
    return std::uint32_t{a.rect.y} < std::uint32_t{b.rect.y};
  }
};
// Size of a circular picture, unsigned.
struct u32_at8 {
  bool operator()(const PhoneAvatar& a, const PhoneAvatar& b) const { return a.size < b.size; }
};
}  // namespace cmp

// Rectangles in reading order; equal top and left edges keep their order whatever their sizes.
void sort_points_yx(std::vector<Rect>& rects);
// The same for the recogniser's rectangles (the help box's icon runs).
void sort_points_yx(std::vector<ocr::PixelRect>& rects);

// Colours by one channel (0 R, 1 G, 2 B); equal bytes keep their order (stable, linear for long lists).
void sort_rgb_by_channel_l64(std::vector<Rgb>& colours, int channel);

// Colours by channel distance to the reference, farthest first; equal distances keep their order.
void sort_rgb_by_distance(std::vector<Rgb>& colours, const Rgb& reference);

// Word groups top to bottom by mean centre; groups of equal mean keep their order (by line index, as built).
void sort_groups_by_mid_y_l1554(std::vector<WordGroup>& groups);

// Pieces top to bottom by the top edge of their box; equal tops keep the order in which they were gathered.
void sort_records_by_key(std::vector<PhoneItem>& pieces);

// Circular pictures by size, smallest first; equal sizes keep piece order, so the median of two equal ones is the
// later.
void sort_by_u32_at8(std::vector<PhoneAvatar>& pictures);

}  // namespace phone

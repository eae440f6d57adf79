#pragma once
// Orderings of the phone reader: a comparator (phone::cmp) and the sort that applies it.

#include <cstdint>
#include <vector>

#include "phone/pixels.h"

namespace phone {

// A rectangle in pixels: left edge, top edge, width, height.
struct Rect {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t w = 0;
  std::uint32_t h = 0;
  bool operator==(const Rect&) const = default;
};

namespace cmp {
// Reading order: top edge, then left edge, both unsigned.
struct points_yx {
  bool operator()(const Rect& a, const Rect& b) const { return a.y != b.y ? a.y < b.y : a.x < b.x; }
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
}  // namespace cmp

// Rectangles in reading order; equal top and left edges keep their order whatever their sizes.
void sort_points_yx(std::vector<Rect>& rects);

// Colours by one channel: lists of up to 20 are sorted (stable); longer ones are only partitioned so that index n/2
// holds the (n/2)-th smallest value of that channel, which is all the median needs.
void sort_rgb_by_channel_l64(std::vector<Rgb>& colours, int channel);

// Colours by channel distance to the reference, farthest first; equal distances keep their order.
void sort_rgb_by_distance(std::vector<Rgb>& colours, const Rgb& reference);

}  // namespace phone

#pragma once
// Orderings of the phone reader: a comparator (phone::cmp) and the stable sort that applies it.

#include <cstdint>
#include <vector>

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
}  // namespace cmp

// Rectangles in reading order; equal top and left edges keep their order whatever their sizes.
void sort_points_yx(std::vector<Rect>& rects);

}  // namespace phone

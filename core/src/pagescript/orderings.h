#pragma once
// The page scripts' ordering: the comparator (pagescript::cmp) and the stable sort that applies it in place.

#include <cstdint>
#include <vector>

#include "pagescript/records.h"

namespace pagescript {

// A pixel's colour as the orderings see it.
struct PixelColour {
  std::int32_t r = 0, g = 0, b = 0;
  bool operator==(const PixelColour&) const = default;
};

// |dr| + |dg| + |db| to the reference, in 64 bits so that no channel a page script passes can overflow it.
inline std::int64_t colour_distance(const PixelColour& c, const Rgb& reference) {
  auto d = [](std::int64_t u, std::int64_t v) { return u > v ? u - v : v - u; };
  return d(c.r, reference.r) + d(c.g, reference.g) + d(c.b, reference.b);
}

namespace cmp {
// Farthest from the reference first.
struct colours_by_distance {
  Rgb reference;
  bool operator()(const PixelColour& a, const PixelColour& b) const {
    return colour_distance(a, reference) > colour_distance(b, reference);
  }
};
}  // namespace cmp

// Farthest from the reference first, equal distances in their given order (the pixels' row-by-row order). Linear
// for long lists of colours within 765 of the reference.
void sort_colours_by_distance(std::vector<PixelColour>& colours, const Rgb& reference);

}  // namespace pagescript

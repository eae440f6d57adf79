#pragma once
// Orderings of the chat reader.

#include <cstdint>
#include <vector>

#include "ocr/picture.h"

namespace chat {

namespace cmp {
// Reading order of icon boxes: the row (y + h/2) / size (size 0 counts as 1), then x, both unsigned.
struct rects_by_row {
  std::uint32_t size = 1;
  bool operator()(const ocr::PixelRect& a, const ocr::PixelRect& b) const {
    const std::uint32_t s = size == 0 ? 1 : size;
    const std::uint32_t ra = (a.y + a.h / 2) / s, rb = (b.y + b.h / 2) / s;
    return ra != rb ? ra < rb : a.x < b.x;
  }
};
}  // namespace cmp

// Icon boxes row by row and left to right within a row; equal keys keep their order.
void sort_rects_by_row(std::vector<ocr::PixelRect>& rects, std::uint32_t size);

}  // namespace chat

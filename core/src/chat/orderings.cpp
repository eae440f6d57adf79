#include "chat/orderings.h"

#include <algorithm>

namespace chat {

void sort_rects_by_row(std::vector<ocr::PixelRect>& rects, std::uint32_t size) {
  std::stable_sort(rects.begin(), rects.end(), cmp::rects_by_row{size});
}

}  // namespace chat

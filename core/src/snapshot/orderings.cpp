#include "snapshot/orderings.h"

#include "order/counting_sort.h"

namespace snapshot {

void sort_idx_reading_order_l339(std::vector<std::size_t>& idx, const std::vector<ocr::OcrWord>& words) {
  std::stable_sort(idx.begin(), idx.end(), cmp::idx_reading_order{&words});
}

void sort_idx_by_left_l388(std::vector<std::size_t>& idx, const std::vector<ocr::OcrWord>& words) {
  std::stable_sort(idx.begin(), idx.end(), cmp::idx_left{&words});
}

void sort_blocks_reading_order(std::vector<TextLine>& lines) {
  std::stable_sort(lines.begin(), lines.end(), cmp::blocks_reading_order{});
}

void sort_desc_by_i32(std::vector<PixelSample>& samples) {
  // Distances 765 down to 0 become table slots 0 up to 765; any other distance sends the list to the comparison sort.
  order::stable_sort_by_small_key(samples, cmp::desc_by_i32{}, 766, [](const PixelSample& s) -> std::uint32_t {
    return s.distance < 0 || s.distance > 765 ? 766u : static_cast<std::uint32_t>(765 - s.distance);
  });
}

}  // namespace snapshot

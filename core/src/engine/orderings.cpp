/*
 * Sorts lists of positions in place while the words themselves stay put; every position must lie
 * within the word list.
 */
#include "engine/orderings.h"

#include <algorithm>

namespace engine {

void sort_idx_by_left_l5108(std::vector<std::size_t>& idx, const std::vector<ocr::OcrWord>& words) {
  std::stable_sort(idx.begin(), idx.end(), cmp::idx_left{&words});
}

void sort_idx_by_mid_y_l2581(std::vector<std::size_t>& idx, const std::vector<ocr::OcrWord>& words) {
  std::stable_sort(idx.begin(), idx.end(), cmp::idx_half_centre{&words});
}

}  // namespace engine

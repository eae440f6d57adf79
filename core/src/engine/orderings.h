#pragma once
// Orderings of the engine pass over positions in an area's word list. Each comparator (engine::cmp) reads the list
// it captures and never changes it; both sorts are stable, so positions with equal keys keep the caller's order.

#include <cstddef>
#include <vector>

#include "ocr/word.h"

namespace engine {

namespace cmp {
// Left edge x, unsigned.
struct idx_left {
  const std::vector<ocr::OcrWord>* words;
  bool operator()(std::size_t a, std::size_t b) const { return (*words)[a].x < (*words)[b].x; }
};
// Half-pixel vertical centre y + 0.5 h: exact, never negative and never NaN, so numeric order is totalOrder here.
// Heights 10 and 11 at one top differ (unlike the integer centre).
struct idx_half_centre {
  const std::vector<ocr::OcrWord>* words;
  bool operator()(std::size_t a, std::size_t b) const {
    return ocr::word_centre((*words)[a]) < ocr::word_centre((*words)[b]);
  }
};
}  // namespace cmp

// The positions of one text line, left to right (the stray-letter step of the "instructions" area).
void sort_idx_by_left_l5108(std::vector<std::size_t>& idx, const std::vector<ocr::OcrWord>& words);
// All positions top to bottom by half-pixel centre (the row step of the brightness filter).
void sort_idx_by_mid_y_l2581(std::vector<std::size_t>& idx, const std::vector<ocr::OcrWord>& words);

}  // namespace engine

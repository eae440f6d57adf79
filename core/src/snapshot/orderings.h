#pragma once
// Orderings of snapshot translation: each comparator (snapshot::cmp) and the stable sort that applies it in place.
// Word keys are unsigned 32-bit; the text colour's samples are ordered by distance, farthest first.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "ocr/word.h"

namespace snapshot {

// A box in pixels; right and bottom are one past the last pixel. Built from unsigned 32-bit word boxes, so left and
// top stay within 0..2^32 - 1 and their signed order is their unsigned order.
struct LineBox {
  std::int64_t left = 0;
  std::int64_t top = 0;
  std::int64_t right = 0;
  std::int64_t bottom = 0;

  std::int64_t height() const { return std::max<std::int64_t>(bottom - top, 1); }
  void widen(const LineBox& o) {
    left = std::min(left, o.left);
    top = std::min(top, o.top);
    right = std::max(right, o.right);
    bottom = std::max(bottom, o.bottom);
  }
};

// A text line of the word grouping: its word indices and its box.
struct TextLine {
  std::vector<std::size_t> words;
  LineBox box;
};

// A sampled pixel of a block: its channels and its L1 distance (0..765) to the block's background.
struct PixelSample {
  std::uint32_t r = 0;
  std::uint32_t g = 0;
  std::uint32_t b = 0;
  std::int32_t distance = 0;
  bool operator==(const PixelSample&) const = default;
};

namespace cmp {
// Integer vertical centre y + h/2 (unsigned 32-bit), then left edge.
struct idx_reading_order {
  const std::vector<ocr::OcrWord>* words;
  bool operator()(std::size_t a, std::size_t b) const {
    const ocr::OcrWord& x = (*words)[a];
    const ocr::OcrWord& y = (*words)[b];
    const std::uint32_t mx = ocr::word_mid_y(x), my = ocr::word_mid_y(y);
    return mx != my ? mx < my : x.x < y.x;
  }
};
struct idx_left {
  const std::vector<ocr::OcrWord>* words;
  bool operator()(std::size_t a, std::size_t b) const { return (*words)[a].x < (*words)[b].x; }
};
// Top, then left.
struct blocks_reading_order {
  bool operator()(const TextLine& a, const TextLine& b) const {
    return a.box.top != b.box.top ? a.box.top < b.box.top : a.box.left < b.box.left;
  }
};
// Distance descending, signed (the negated distance ascending, without negating INT32_MIN).
struct desc_by_i32 {
  bool operator()(const PixelSample& a, const PixelSample& b) const { return a.distance > b.distance; }
};
}  // namespace cmp

// Word indices in reading order: centre, then left edge; equal in both keep index order (stable).
void sort_idx_reading_order_l339(std::vector<std::size_t>& idx, const std::vector<ocr::OcrWord>& words);
// The word indices of one line left to right; equal edges keep the order they joined in (stable).
void sort_idx_by_left_l388(std::vector<std::size_t>& idx, const std::vector<ocr::OcrWord>& words);
// Text lines top to bottom, then left to right; equal lines keep the grouping's order (stable).
void sort_blocks_reading_order(std::vector<TextLine>& lines);
// Pixel samples farthest first; equal distances keep sampling order (stable, linear for long lists).
void sort_desc_by_i32(std::vector<PixelSample>& samples);

// The first k samples of sort_desc_by_i32, found by counting instead of sorting: calls keep(i) for the gathering
// position i of each, in gathering order. Distances lie in 0..765 (others are never kept); k counts at most all.
template <class Keep>
void for_each_farthest(std::span<const std::uint16_t> distances, std::uint64_t k, Keep keep) {
  std::array<std::uint64_t, 766> count{};
  for (std::uint16_t d : distances)
    if (d <= 765) ++count[d];
  // The smallest distance kept, and how many samples at that distance are kept.
  int threshold = 765;
  std::uint64_t above = 0;
  while (threshold > 0 && above + count[static_cast<std::size_t>(threshold)] < k)
    above += count[static_cast<std::size_t>(threshold--)];
  std::uint64_t at_threshold = std::min(k - std::min(k, above), count[static_cast<std::size_t>(threshold)]);
  for (std::size_t i = 0; i < distances.size(); ++i) {
    const int d = distances[i];
    if (d > 765 || d < threshold) continue;
    if (d == threshold) {
      if (at_threshold == 0) continue;
      --at_threshold;
    }
    keep(i);
  }
}

}  // namespace snapshot

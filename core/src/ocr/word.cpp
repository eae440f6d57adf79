/*
 * Derives typical text height and the top line from recognised word boxes. Both height measures
 * sort a copy of the heights, so the caller's list keeps its order.
 */
#include "ocr/word.h"

#include <algorithm>

#include "base/median.h"
#include "ocr/orderings.h"

namespace ocr {

namespace {
std::vector<std::uint32_t> sorted_heights(const std::vector<OcrWord>& words) {
  std::vector<std::uint32_t> hs;
  hs.reserve(words.size());
  for (const auto& w : words) hs.push_back(w.h);
  std::sort(hs.begin(), hs.end());
  return hs;
}
}  // namespace

std::uint32_t median_height(const std::vector<OcrWord>& words) {
  if (words.empty()) return 0;
  return base::upper_median_of_sorted(sorted_heights(words));
}

std::uint32_t line_unit(const std::vector<OcrWord>& words) {
  std::uint32_t p90 = 0;
  if (!words.empty()) {
    auto hs = sorted_heights(words);
    const std::size_t n = hs.size();
    // With 10 words this is index 9, the tallest; with 20 it is index 18, so one oversized box is
    // ignored.
    p90 = hs[std::min(9 * n / 10, n - 1)];
  }
  return p90 >= 7 ? p90 : 6;
}

std::vector<WordRef> top_line_words(const std::vector<OcrWord>& words) {
  std::vector<WordRef> out;
  if (words.empty()) return out;
  const OcrWord* anchor = &words.front();
  for (const auto& w : words) {
    if (word_mid_y(w) < word_mid_y(*anchor)) anchor = &w;
  }
  // anchor.y + anchor.h is compared in 64 bits so that a box reaching past 2^32 cannot wrap to a small bound.
  const std::uint64_t lo = anchor->y;
  const std::uint64_t hi = static_cast<std::uint64_t>(anchor->y) + anchor->h;
  for (const auto& w : words) {
    const std::uint64_t c = word_mid_y(w);
    // With an anchor at y 100 and height 20, a centre of 118 joins and 122 does not. The pointers
    // refer into `words`, which must outlive the result and not be resized.
    if (c >= lo && c <= hi) out.push_back(&w);
  }
  sort_word_refs_by_left(out);
  return out;
}

}  // namespace ocr

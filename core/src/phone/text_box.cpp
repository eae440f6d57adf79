/*
 * Turns the words read on one line into a single box: a sorted copy gives the reading order, one
 * pass gives the bounds and another the text.
 */
#include "phone/text_box.h"

#include <algorithm>
#include <limits>

#include "text/text.h"

namespace phone {

TextBox box_from_word_group(std::uint32_t origin_x, std::uint32_t origin_y,
                            const std::vector<std::reference_wrapper<const ocr::OcrWord>>& group) {
  std::vector<std::reference_wrapper<const ocr::OcrWord>> words = group;
  std::stable_sort(words.begin(), words.end(), [](const ocr::OcrWord& a, const ocr::OcrWord& b) { return a.x < b.x; });
  std::uint32_t left = 0, top = 0, right = 0, bottom = 0;
  if (!words.empty()) {
    // Starting from the maximum lets the first word set both minima; without words all four bounds
    // stay 0 and the box has no size.
    left = top = std::numeric_limits<std::uint32_t>::max();
    for (const ocr::OcrWord& w : words) {
      left = std::min(left, w.x);
      top = std::min(top, w.y);
      right = std::max(right, w.x + w.w);
      bottom = std::max(bottom, w.y + w.h);
    }
  }
  TextBox box;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) box.text += ' ';
    box.text += text::trim_chars(words[i].get().text, [](char32_t c) { return !text::is_alphabetic(c); });
  }
  box.rect = {origin_x + left, origin_y + top, right - left, bottom - top};
  return box;
}

}  // namespace phone

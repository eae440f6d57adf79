/*
 * Builds OCR word records by hand, so the reading tests can lay out lines at exact pixel positions
 * without running OCR. Words come from one builder, lines are made of such words, and concat
 * stacks lines into a page whose order and line indexes stay as given. Joining the texts again
 * gives a short string to compare or print.
 */
#pragma once
// Word records for the reading tests.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ocr/word.h"
#include "text/text.h"

namespace reading_test {

inline ocr::OcrWord word(std::string text, std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h,
                         std::uint32_t line = 0) {
  ocr::OcrWord out;
  out.text = std::move(text);
  out.x = x;
  out.y = y;
  out.w = w;
  out.h = h;
  out.line = line;
  return out;
}

// Words of one line laid out left to right, each 10 pixels a character plus a 10-pixel gap.
inline std::vector<ocr::OcrWord> line_words(std::string_view line, std::uint32_t y, std::uint32_t h,
                                            std::uint32_t index, std::uint32_t x = 10) {
  std::vector<ocr::OcrWord> out;
  for (auto piece : text::split_whitespace(line)) {
    // Width counts characters, not bytes, so "Hello" at x = 10 is 50 wide and the next word starts
    // at 70.
    const auto w = static_cast<std::uint32_t>(text::char_count(piece) * 10);
    out.push_back(word(std::string(piece), x, y, w, h, index));
    x += w + 10;
  }
  return out;
}

inline std::vector<ocr::OcrWord> concat(std::vector<ocr::OcrWord> a, const std::vector<ocr::OcrWord>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

inline std::string texts(const std::vector<ocr::OcrWord>& words) {
  std::string out;
  for (const auto& w : words) {
    if (!out.empty()) out.push_back(' ');
    out += w.text;
  }
  return out;
}

inline std::vector<ocr::OcrWord> texts_only(std::initializer_list<const char*> texts) {
  std::vector<ocr::OcrWord> out;
  for (const char* t : texts) out.push_back(word(t, 0, 0, 10, 10));
  return out;
}

}  // namespace reading_test

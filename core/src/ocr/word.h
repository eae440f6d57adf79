#pragma once
// The word record that every recogniser hands to the rest of the program, and the measures taken of a list of words.

#include <cstdint>
#include <string>
#include <vector>

namespace ocr {

// One recognised word with its box in pixels of the picture that was read (x grows right, y grows down). Sums such
// as x + w and y + h are unsigned 32-bit; `line` groups the words read as one line. `extra` is one further 32-bit
// value that some readers carry along (0 when unset); no measure here reads it.
struct OcrWord {
  std::string text;
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t w = 0;
  std::uint32_t h = 0;
  std::uint32_t line = 0;
  std::uint32_t extra = 0;

  bool operator==(const OcrWord&) const = default;
};

// A reference to a word that stays in its own list.
using WordRef = const OcrWord*;

// Centre of a word as a double: y + h * 0.5 (half pixels count).
inline double word_centre(const OcrWord& w) { return static_cast<double>(w.y) + static_cast<double>(w.h) * 0.5; }

// Integer vertical centre: y + floor(h / 2) in unsigned 32-bit arithmetic.
inline std::uint32_t word_mid_y(const OcrWord& w) { return w.y + (w.h >> 1); }

// The upper median of the word heights (index floor(n / 2) of the heights sorted ascending); 0 for no words.
std::uint32_t median_height(const std::vector<OcrWord>& words);

// The line unit f: the 90th percentile of the heights (index min(floor(9n / 10), n - 1)) when it is 7 or more,
// otherwise 6. No words count as a percentile of 0, so they give 6.
std::uint32_t line_unit(const std::vector<OcrWord>& words);

// The words of the top line, left to right: the anchor is the word with the smallest integer centre (the first of
// equal ones); every word whose integer centre lies in [anchor.y, anchor.y + anchor.h] belongs to the line, taken in
// sequence order and then sorted stably by x. The words themselves are not changed.
std::vector<WordRef> top_line_words(const std::vector<OcrWord>& words);

}  // namespace ocr

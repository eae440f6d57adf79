#pragma once
// The word record that every recogniser hands to the rest of the program, and its position helpers. The measures
// taken of a list of words (median height, line unit, top line) are the recogniser's: ocr/word.h.

#include <cstdint>
#include <string>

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

}  // namespace ocr

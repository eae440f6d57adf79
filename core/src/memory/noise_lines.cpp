/*
 * Judges each recognised word by its own text alone and erases those that fail, so neighbouring
 * words never affect the result.
 */
#include "memory/noise_lines.h"

#include <algorithm>
#include <string_view>

#include "text/text.h"

namespace memory {

namespace {

bool is_noise_mark(char32_t c) {
  switch (c) {
    case U'"':
    case U'\u201C':
    case U'\u201D':
    case U'\u2022':
    case U'|':
    case U'=':
    case U'~':
    case U'_':
    case U'^':
    case U'`':
      return true;
    default:
      return false;
  }
}

bool keeps(std::string_view raw) {
  const std::string_view t = text::trim(raw);
  // Returning here also keeps front() and back() below from reading an empty view, which is
  // undefined.
  if (t.empty()) return true;
  const std::size_t letters = text::count_chars(t, text::is_alphabetic);
  // One mark anywhere demands three letters: "|ab" has two and goes, "|abc" stays.
  if (text::any_char(t, is_noise_mark)) return letters > 2;
  if (t.front() == '\'' || t.back() == '\'') return letters > 2;
  return true;
}

}  // namespace

std::vector<ocr::OcrWord> drop_noise_lines(std::vector<ocr::OcrWord> words) {
  words.erase(std::remove_if(words.begin(), words.end(), [](const ocr::OcrWord& w) { return !keeps(w.text); }),
              words.end());
  return words;
}

}  // namespace memory

/*
 * Turns lines of recognised words into strings, joining lines made only of icon marks itself
 * instead of through words_to_text.
 */
#include "chat/line_texts.h"

#include <algorithm>

#include "ocr/line_text.h"

namespace chat {

std::vector<std::string> line_texts(const std::vector<std::vector<ocr::OcrWord>>& lines) {
  std::vector<std::string> out;
  for (const auto& words : lines) {
    std::string t;
    // Also true for a line without words, which then yields no text.
    if (!std::all_of(words.begin(), words.end(), ocr::is_icon_mark)) {
      t = ocr::words_to_text(words);
    } else {
      for (std::size_t i = 0; i < words.size(); ++i) {
        if (i != 0) t.push_back(' ');
        t += words[i].text;
      }
    }
    if (!t.empty()) out.push_back(std::move(t));
  }
  return out;
}

}  // namespace chat

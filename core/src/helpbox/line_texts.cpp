/*
 * Turns each line of words into one string, with a plain join where the usual conversion yields
 * nothing.
 */
#include "helpbox/line_texts.h"

#include "ocr/line_text.h"
#include "text/text.h"

namespace helpbox {

std::vector<std::string> line_texts(const std::vector<std::vector<ocr::OcrWord>>& lines) {
  std::vector<std::string> out;
  for (const auto& words : lines) {
    std::string t = ocr::words_to_text(words);
    if (t.empty()) {
      std::vector<ocr::OcrWord> plain;
      std::size_t alnum = 0;
      for (const ocr::OcrWord& w : words) {
        if (ocr::is_icon_mark(w)) continue;
        plain.push_back(w);
        alnum += text::count_chars(w.text, text::is_alnum);
      }
      // A line of icon marks alone leaves plain empty, so it is not passed over here and its marks
      // are joined below.
      if (!plain.empty() && ocr::words_to_text(plain).empty() && alnum <= 3) continue;
      for (std::size_t i = 0; i < words.size(); ++i) {
        if (i != 0) t.push_back(' ');
        t += words[i].text;
      }
    }
    if (!t.empty()) out.push_back(std::move(t));
  }
  return out;
}

}  // namespace helpbox

#pragma once
// The texts of the help box's recognised lines.

#include <string>
#include <vector>

#include "ocr/word.h"

namespace helpbox {

// For each line in order, its non-empty text: ocr::words_to_text of its words; when that is empty, the words'
// texts, icon marks (words beginning "⟦") included, joined by single blanks, unless the line's other words hold at
// most 3 letters or digits in all (then the line is passed over, as is a line with an empty text).
std::vector<std::string> line_texts(const std::vector<std::vector<ocr::OcrWord>>& lines);

}  // namespace helpbox

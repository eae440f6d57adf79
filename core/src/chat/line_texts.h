#pragma once
// The texts of the chat panel's recognised lines.

#include <string>
#include <vector>

#include "ocr/word.h"

namespace chat {

// For each line in order, its non-empty text: ocr::words_to_text of its words when one of them is not an icon mark
// (a word beginning "⟦"), otherwise the words' texts joined by single blanks. Lines with an empty text are passed
// over.
std::vector<std::string> line_texts(const std::vector<std::vector<ocr::OcrWord>>& lines);

}  // namespace chat

#pragma once
// Lines of a back-end's words.

#include <vector>

#include "ocr/recognizer.h"

namespace ocr {

// Groups recogniser words into lines by their line index, ascending (each group keeps the input order, then goes
// left to right by x under totalOrder). A line's text joins its words' texts with single spaces; its height is the
// upper median of the word heights; (x0, y0) is the first word's left edge at its vertical centre and (x1, y1) the
// last word's right edge at its vertical centre.
std::vector<RecognizedLine> group_words_into_lines(const std::vector<RecognizedWord>& words);

}  // namespace ocr

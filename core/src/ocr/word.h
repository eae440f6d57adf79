#pragma once
// The measures taken of a list of recognised words. The word record itself (OcrWord, WordRef and the position
// helpers) lives in the value-type module ocr_types, which modules below the recogniser use as well.

#include <cstdint>
#include <vector>

#include "ocr/types/word.h"

namespace ocr {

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

#pragma once
// The noise filter that the reading passes and the snapshot translation run over recognised words before their
// lines are looked up or translated.

#include <vector>

#include "ocr/types/word.h"

namespace memory {

// The same words in the same order without the noise entries. An entry whose text, trimmed of white space, is empty
// stays. One whose trimmed text holds any of  " “ ” • | = ~ _ ^ `  stays only with more than 2 letters; otherwise
// one whose trimmed text begins or ends with a straight apostrophe stays only with more than 2 letters. Every other
// entry stays. Letters are the alphabetic characters (ASCII letters included).
std::vector<ocr::OcrWord> drop_noise_lines(std::vector<ocr::OcrWord> words);

}  // namespace memory

#pragma once
// Reading one cut-out area with the recogniser the caller picked: once with the model-based recogniser; with the
// system recogniser up to three times on differently prepared pictures, keeping the best-scored reading, taking the
// third one, or filling the best up with clean words of the others. A speaker label that the first reading saw and
// the chosen one lost is put back.

#include <cstdint>
#include <string_view>
#include <vector>

#include "ocr/engines.h"
#include "ocr/picture.h"
#include "ocr/recognizer.h"
#include "ocr/word.h"

namespace ocr {

// The words read and whether they are confirmed: always for the model-based recogniser; for the system recogniser
// when the first two readings agreed and the result is one of them, unchanged by the third.
struct AreaReading {
  std::vector<OcrWord> words;
  bool confirmed = false;
};

// Clean and dirty character counts of a reading; readings compare by clean - 2 x dirty.
struct WordScore {
  std::int32_t clean = 0;
  std::int32_t dirty = 0;
  std::int32_t value() const { return clean - 2 * dirty; }
  bool operator==(const WordScore&) const = default;
};

// Reads the area with the entry's recogniser. A recogniser error in any pass fails the whole read with that error.
OcrResult<AreaReading> read_area_text(const OcrEngines& engine, const RgbaPicture& picture);

// The same reading without the flag.
OcrResult<std::vector<OcrWord>> read_area_text_opt(const OcrEngines& engine, const RgbaPicture& picture);

// Each word trimmed of . , ! ? ; : " ' ( ) at both ends counts as clean when it is a number (ASCII digits, $ and ,)
// or a letter word (ASCII letters and apostrophes, without mixed case such as HeLLo), otherwise as dirty; empty words
// and single characters that are no ASCII letter or digit are not counted.
WordScore score_words(const std::vector<OcrWord>& words);

// The characters of the words whose key (trimmed of non-alphanumerics at both ends, lower-cased) is among the keys
// of the text's white-space tokens.
std::size_t shared_word_chars(const std::vector<OcrWord>& words, std::string_view text);

}  // namespace ocr

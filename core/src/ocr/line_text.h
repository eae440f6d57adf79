#pragma once
// From the words of one line to the text that is translated: joining, spacing, dotted words, leading icon-like
// tokens, the letter share, and the apostrophes of English contractions.

#include <string>
#include <string_view>
#include <vector>

#include "ocr/word.h"

namespace ocr {

// The words' texts joined with single spaces, every white-space piece passed through split_dotted_word, then
// clean_words. Empty unless the result has at least 4 letters and letters are more than half of its characters;
// otherwise fix_contractions of it.
std::string words_to_text(const std::vector<OcrWord>& words);

// Drops a leading run of icon-like tokens (3 to 6 of 0 a c g n o p with at least two 0 or o, such as "oo0"), unless
// every token is icon-like or every leading one is an English word of that shape (goo, noon, cocoa, ...). A text
// that keeps its tokens comes back unchanged; otherwise the remaining tokens are joined with single spaces.
std::string clean_words(std::string_view text);

// Puts back the apostrophes of contractions ("dont" -> "don't", "Dont" -> "Don't", "(im" -> "(I'm"), first from the
// built-in table, then from the synced list, and "were" -> "we're" before an -ing word at a sentence start. Tokens
// are split at single spaces, so the spacing of the text is kept.
std::string fix_contractions(std::string_view text);

// Whether the word is a game-pad icon's mark (a text that opens with "⟦").
inline bool is_icon_mark(const OcrWord& w) { return w.text.starts_with("\u27E6"); }

}  // namespace ocr

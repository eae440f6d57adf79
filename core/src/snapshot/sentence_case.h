#pragma once
// Sentence case for a text read entirely in capitals, applied word by word before it is translated.

#include <string>
#include <string_view>

namespace snapshot {

// One word of such a text. `first` is shared across the words of one text and set at its start. A later word of 1
// to 3 letters keeps its capitals (abbreviations) unless its lower-case form is one of a, of, to, in, on, the, and,
// for, off; the first word with a letter gets a capital first character and clears `first`; every other word is
// lower-cased. Letters are the ASCII letters and the alphabetic characters from U+00AA on.
std::string sentence_case_word(std::string_view word, bool& first);

}  // namespace snapshot

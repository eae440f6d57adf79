#pragma once
// Loose comparison of translated words (Arabic above all: without diacritics, with the letter variants unified,
// without a one-letter prefix or the article), the accepted Arabic imperatives of button prompts, the colouring of
// speaker names and highlighted words in a translated line, and the word lists with which a finished translation
// is checked. Every function here is pure. Counts are in characters.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "memory/segment.h"

namespace translate {

// Appends the folded form of a text: Arabic marks U+064B-U+0652 and the tatweel left out, every character that is
// not a letter or digit left out, the rest lower-cased, with آ أ إ written ا, ة written ه and ى written ي.
void fold_arabic(std::string_view text, std::string& out);
std::string fold_arabic(std::string_view text);

// The comparison key of a word: fold_arabic, then (while it has more than 3 characters) one leading ب ف ك ل or و
// removed, then the article ال.
std::string arabic_word_key(std::string_view word);

// Equal texts; else, when both have 3 characters or more, an edit distance of at most a fifth of the longer one.
bool texts_close(std::string_view a, std::string_view b);

// The accepted Arabic forms of a lower-case English control verb ("press", "hold", ...); nothing for other words.
std::optional<std::span<const std::string_view>> arabic_verbs_for(std::string_view verb);

// A speaker's name forms and the colour that its names take in a translated line.
struct NameGroup {
  std::vector<std::string> forms;
  std::string colour;
};

// The translated text cut at white space and rejoined with single spaces, as segments in which each word close
// (texts_close) to a name form of a group carries the colour of the first such group.
std::vector<memory::Segment> colour_names(std::string_view text, const std::vector<NameGroup>& groups);

// A highlighted piece of an English line: the comparison keys (arabic_word_key) of the words of its translations,
// and its tag.
struct Highlight {
  std::vector<std::string> keys;
  std::string tag;
};

// The translated line cut at white space and rejoined with single spaces, as segments in which each word whose
// key is close to a key of a highlight carries the tag of the first such highlight.
std::vector<memory::Segment> place_highlights(std::string_view line, const std::vector<Highlight>& highlights);

// The runs of ASCII letters of the text with at least 2 letters, in ASCII lower case.
std::vector<std::string> ascii_letter_words(std::string_view text);

// The runs of letters and digits of the text, lower-cased.
std::vector<std::string> alnum_words(std::string_view text);

// The stem of every word (run of letters) of the text: without its leading و / ف letters and then without one of
// the prefixes بال لل ال ب ل that leaves at least 2 characters. Views into the text; a word of و / ف only gives an
// empty stem.
std::vector<std::string_view> arabic_word_stems(std::string_view text);

}  // namespace translate

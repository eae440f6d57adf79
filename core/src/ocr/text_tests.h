#pragma once
// Small text tests with which the readers decide what is language and what is noise. All take UTF-8 text, work on
// characters (code points) with the Unicode classes of text/text.h, never fail and keep no state, except
// looks_like_text, which reads the installed word lists (ocr/word_lists.h).

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>

namespace ocr {

// The text holds a word that looks like language. Words are the pieces between white space and . , ! ? ; : " ( ) [ ]
// … - – —, with straight apostrophes stripped from their ends, kept only when every character is alphabetic or an
// apostrophe. A word listed in `junk` is passed over; one listed in `ok`, a built-in vowel-less word (hmm, mrs,
// ...), or a word of at most 5 upper-case letters answers true; otherwise a word answers true when it has a vowel
// (a e i o u y or any non-ASCII character), no run of 6 or more non-vowels, and no lower-case letter after the first
// character directly followed by an upper-case one (iPhone passes, McDonald does not).
bool looks_like_text(std::string_view text);

// A short capital code such as R2, LB or LB RB: one or two words, at most 9 non-white-space characters, only A-Z and
// 0-9, and either a digit or a word of at least 2 capitals without A E I O U Y.
bool looks_like_caps_word(std::string_view text);

// At least 4 letters, of which at least 90 % are upper-case.
bool is_mostly_caps(std::string_view text);

// Two or more accented Latin letters (alphabetic U+00C0..U+024F), or two or more dotted words (3 or more characters
// with a letter or digit, ".", and a lower-case letter in a row, as in menu.exe).
bool has_accented_or_dotted_words(std::string_view text);

// A strip of controller hints such as "SELECT BACK ZOOM": every counted token is an upper-case hint word or button
// name, and at least one token counts. Tokens whose letters and digits are empty or a single character, inline marks
// (⟦...⟧) and tokens in [ ] or { } are passed over.
bool is_button_hint_line(std::string_view text);

// Ends with . ! ? or … once trailing white space, " ' and ) are removed, or holds at least 5 words with a letter.
bool ends_sentence(std::string_view text);

// Without trailing white space: at least 3 bytes, ending with "..." or "…".
bool ends_with_ellipsis(std::string_view text);

// Adds the lower-cased letters (digits and other characters dropped) of every white-space token to the set, when
// that is longer than one byte.
void lowercase_words(std::string_view text, std::unordered_set<std::string>& set);

// The text from its first letter or digit on (empty when there is none).
std::string_view trim_start_non_alnum(std::string_view text);

// A short symbol-like token at the end of a phone line: © or ®, an at sign in ASCII punctuation, or up to 3 lower-case
// ASCII letters (the token at most 4 characters) once ASCII punctuation is taken off both ends.
bool is_symbol_token(std::string_view token);

// Fuzzy equality: both texts non-empty, lower-cased character counts within 15 % of the longer, and more than 85 %
// alike by edit distance (1 - d / longer > 0.85).
bool similar_text(std::string_view a, std::string_view b);

// ---- the page-script host function `__similar` ----

// The longest text in bytes that `__similar` compares.
inline constexpr std::size_t kMaxScriptSimilarBytes = 4096;

// The host-call state of the thread that runs a page function: the deadline of the current call and the time the
// host functions have spent in it. The page-script host sets both before each page function.
struct HostCallBudget {
  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
  std::uint64_t host_us = 0;
};

// The body of `__similar` (a, b): false without comparing once the deadline has passed or when either text is longer
// than 4096 bytes; otherwise similar_text (a, b), whose time in microseconds is added to budget.host_us.
bool script_similar(std::string_view a, std::string_view b, HostCallBudget& budget);

}  // namespace ocr

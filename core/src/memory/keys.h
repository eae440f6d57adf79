#pragma once
// Keys and comparisons under which the translation memory looks lines up. Every function is pure.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace memory {

// The memory key of a text: apostrophe and dash look-alikes unified; "{digits}" and "⟦digits⟧" set apart as words;
// the text split at white space; each placeholder word ("{digits}", or a word whose trimmed form runs from "⟦" to
// "⟧") written "{k}" with k counting placeholders from 1; every other word lower-cased (full case mapping) keeping
// only its letters, digits and apostrophes, dropped when nothing is left; the words joined with single spaces.
std::string normalize_key(std::string_view text);
// Appends normalize_key(text) to `into`.
void normalize_key(std::string_view text, std::string& into);

// The text without its spaces (U+0020); tabs, line breaks and other white space such as U+3000 stay.
std::string remove_spaces(std::string_view text);

// The pieces of a text between single spaces (empty pieces included).
std::vector<std::string_view> split_spaces(std::string_view s);
// words[from, to) joined with single spaces.
std::string join_spaces(const std::vector<std::string_view>& words, std::size_t from, std::size_t to);

// The look-alike form: every "rn" written "m", then fold_key_chars.
std::string fold_lookalikes(std::string_view text);

// Appends `text` with "0" written "o", "1" and "i" written "l", "5" written "s".
void fold_key_chars(std::string_view text, std::string& out);

// The text without the characters at both ends that are neither alphanumeric nor "⟦" / "⟧".
std::string_view trim_punctuation(std::string_view text);

// The similarity in [0, 1] of two texts when it is at least `min_similarity`: 1 minus their weighted edit distance
// (insert/delete 1, substitution 1, or 0.25 between look-alikes 0/o, 1/i/l, 5/s) over the longer length, both texts
// taken after "rn" -> "m". Nothing when either text is empty or the two are less alike.
std::optional<double> fuzzy_match(std::string_view a, std::string_view b, double min_similarity);

// The prefilter's character classes: a-z (i counted as l), 0 as o, 1 as l, 5 as s, 2-9 each, everything else.
inline constexpr std::size_t kMatchClasses = 35;
// Adds the class counts of the characters to `counts` (kMatchClasses entries).
void match_classes(std::u32string_view chars, std::int32_t* counts);

// The same on characters already through "rn" -> "m". `rows` is scratch space for the two table rows;
// `b_classes`, when given, holds match_classes of `b` (for many comparisons against one text).
std::optional<double> fuzzy_match_chars(std::u32string_view a, std::u32string_view b, double min_similarity,
                                        std::vector<std::uint32_t>& rows, const std::int32_t* b_classes = nullptr);

// The characters of a text with "rn" written "m" and, when `drop_spaces`, without its spaces (U+0020).
void match_chars(std::string_view text, bool drop_spaces, std::u32string& out);

// The text without its single-space-separated pieces that are empty or exactly "0", when it has such a "0" piece
// and anything is left; nothing otherwise.
std::optional<std::string> drop_zero_words(std::string_view text);

// The byte ranges [start, end) of the numbers in a text (ASCII, Arabic-Indic and Extended Arabic-Indic digits, with
// "," "." ":" inside when a digit follows), leaving out numbers right after an ASCII letter.
std::vector<std::pair<std::size_t, std::size_t>> number_spans(std::string_view text);

// Of the first four candidates, those whose size is at most 4000, in order; the first candidate alone when none
// of the four is; nothing for no candidates.
inline constexpr std::size_t kShortCandidateLimit = 4000;
template <class T, class SizeOf>
std::vector<T> pick_short_candidates(const std::vector<T>& candidates, SizeOf size_of) {
  std::vector<T> out;
  const std::size_t n = candidates.size() < 4 ? candidates.size() : 4;
  for (std::size_t i = 0; i < n; ++i) {
    if (size_of(candidates[i]) <= kShortCandidateLimit) out.push_back(candidates[i]);
  }
  if (out.empty() && !candidates.empty()) out.push_back(candidates.front());
  return out;
}
// Texts by their length in bytes.
std::vector<std::string> pick_short_candidates(const std::vector<std::string>& candidates);

// The rank of a translation by the name of the engine that made it (higher is more trusted): its row's rank in the
// engine table (memory/engines.h): "reviewed" 6, "phrasebook" 5, "claude"/"openai" 4, "deepl"/"azure"/"google" 3,
// "libre" 2, any other 1.
std::uint8_t engine_kind(std::string_view engine) noexcept;

// Ranks at and above this are trusted: never replaced by lower ranks, and preferred among look-alikes.
inline constexpr std::uint8_t kTrustedRank = 5;

// Every "rn", left to right without overlap, written "m".
std::string fold_rn(std::string_view text);

}  // namespace memory

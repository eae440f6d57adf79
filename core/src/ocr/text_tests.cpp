/*
 * Judges short pieces of recognised text by their characters alone: language or noise, button
 * code, hint strip, finished sentence, near-duplicate. Most tests walk UTF-8 with next_char, which
 * moves the index past the character it returns, so those loops have no increment, and an index
 * saved beforehand marks where the character began. looks_like_text cuts its input with
 * language_words, then tries the word lists before the shape tests. It alone depends on shared
 * state, the installed lists; script_similar changes only the budget its caller passes in.
 */
#include "ocr/text_tests.h"

#include <algorithm>
#include <array>
#include <vector>

#include "ocr/word_lists.h"
#include "text/text.h"

namespace ocr {

namespace {

using text::next_char;

// Looked up with the lower-cased word, so entries must be lower-case. The array size is part of
// the type and has to change with the entries; a size too large would leave empty entries at the
// end.
constexpr std::array<std::string_view, 23> kVowelless = {
    "mr",  "ms",  "dr",  "st",  "jr",  "hm",  "mm",  "sh",  "mrs",  "hmm",  "shh", "pst",
    "brr", "grr", "psh", "tsk", "pff", "mhm", "zzz", "psst", "pfft", "pssh", "hmph"};

// Compared with a token's letters and digits alone, so an entry must be upper-case and free of
// punctuation to match.
constexpr std::array<std::string_view, 61> kHintWords = {
    "SCROLL", "BACK",    "SELECT", "ZOOM",   "NAVIGATE", "CONFIRM",  "CANCEL", "CLOSE",   "OPEN",   "EXIT",
    "CONTINUE", "ACCEPT", "DECLINE", "REPLY", "CALL",     "VIEW",     "MORE",   "SKIP",    "HOLD",   "PRESS",
    "MAP",    "MENU",    "OPTIONS", "QUIT",  "RETURN",   "TOGGLE",   "SWITCH", "TAB",     "TABS",   "PAGE",
    "MOVE",   "CAMERA",  "INFO",   "DETAILS", "SEND",    "DELETE",   "CLEAR",  "FILTER",  "SORT",   "RECENTER",
    "LEGEND", "WAYPOINT", "HIDE",  "SHOW",   "APPLY",    "RESET",    "DEFAULT", "USE",    "UP",     "DOWN",
    "LEFT",   "RIGHT",   "PREV",   "NEXT",   "PREVIOUS", "CHANGE",   "EDIT",   "SAVE",    "LOAD",   "PLAY",
    "PAUSE"};

constexpr std::array<std::string_view, 15> kButtonNames = {"R1", "R2", "R3", "L1", "L2", "L3", "RB",      "RT",
                                                           "LB", "LT", "RS", "LS", "PS", "SHARE", "TOUCHPAD"};

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& table, std::string_view s) {
  return std::find(table.begin(), table.end(), s) != table.end();
}

bool listed(const std::vector<std::string>& list, std::string_view s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

bool is_word_separator(char32_t c) {
  switch (c) {
    case U'.':
    case U',':
    case U'!':
    case U'?':
    case U';':
    case U':':
    case U'"':
    case U'(':
    case U')':
    case U'[':
    case U']':
    case U'\u2026':
    case U'-':
    case U'\u2013':
    case U'\u2014':
      return true;
    default:
      return text::is_whitespace(c);
  }
}

// The pieces of looks_like_text: split at the separators, apostrophes stripped from the ends, alphabetic only.
std::vector<std::string_view> language_words(std::string_view s) {
  std::vector<std::string_view> out;
  // Pieces are views into `s`, so they are valid only while the caller's text lives.
  auto take = [&](std::string_view piece) {
    while (!piece.empty() && piece.front() == '\'') piece.remove_prefix(1);
    while (!piece.empty() && piece.back() == '\'') piece.remove_suffix(1);
    if (piece.empty()) return;
    for (std::size_t i = 0; i < piece.size();) {
      const char32_t c = next_char(piece, i);
      // One foreign character drops the whole piece: "R2" yields no word at all, not "R".
      if (c != U'\'' && !text::is_alphabetic(c)) return;
    }
    out.push_back(piece);
  };
  std::size_t start = 0;
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t at = i;
    if (is_word_separator(next_char(s, i))) {
      // `at` lies before the separator and `i` after it, so the separator belongs to neither
      // piece. Neighbouring separators produce empty pieces, which `take` discards.
      take(s.substr(start, at - start));
      start = i;
    }
  }
  // The last piece has no separator behind it and would be lost without this call.
  take(s.substr(start));
  return out;
}

bool is_vowel(char32_t c) {
  // Expects lower-case input. Every non-ASCII character counts as a vowel, consonants included, so
  // words in other scripts are not rejected for lacking a e i o u y.
  return c >= 0x80 || c == U'a' || c == U'e' || c == U'i' || c == U'o' || c == U'u' || c == U'y';
}

// `lower` must be the lower-cased `word`: vowels and runs are read from `lower`, the case pattern
// from `word`, where it still exists. Apostrophes count towards a run of non-vowels. "rhythms"
// passes: y resets the run, and t h m s reaches only 4.
bool passes_vowel_test(std::string_view word, std::string_view lower) {
  bool vowel = false;
  std::size_t run = 0;
  for (std::size_t i = 0; i < lower.size();) {
    if (is_vowel(next_char(lower, i))) {
      vowel = true;
      run = 0;
    } else if (++run >= 6) {
      return false;
    }
  }
  if (!vowel) return false;
  const std::u32string cs = text::chars(word);
  for (std::size_t i = 1; i + 1 < cs.size(); ++i) {
    if (text::is_lower(cs[i]) && text::is_upper(cs[i + 1])) return false;
  }
  return true;
}

// An apostrophe fails the test. An empty word would pass; language_words never yields one.
bool short_capitals(std::string_view word) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < word.size(); ++n) {
    const char32_t c = next_char(word, i);
    if (!(text::is_upper(c) && text::is_alphabetic(c))) return false;
  }
  return n <= 5;
}

bool is_ascii_punct(char32_t c) {
  return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) || (c >= 0x7B && c <= 0x7E);
}

}  // namespace

bool looks_like_text(std::string_view text) {
  const std::vector<std::string_view> words = language_words(text);
  if (words.empty()) return false;
  // The view holds the shared lock until the function returns, so all words are judged by the same
  // lists and an install waits meanwhile.
  WordListsView lists;
  for (std::string_view word : words) {
    const std::string lower = text::to_lower(word);
    // Junk is asked first, so a word in both lists is passed over. It only skips this word; a
    // later one can still answer true.
    if (listed(lists->junk, lower)) continue;
    if (listed(lists->ok, lower)) return true;
    if (listed(kVowelless, lower)) return true;
    if (short_capitals(word)) return true;
    if (passes_vowel_test(word, lower)) return true;
  }
  return false;
}

bool looks_like_caps_word(std::string_view text) {
  const std::string_view t = text::trim(text);
  const auto words = text::split_whitespace(t);
  if (words.empty() || words.size() > 2) return false;
  std::size_t visible = 0;
  for (auto w : words) visible += text::char_count(w);
  if (visible > 9) return false;
  bool digit = false;
  for (auto w : words) {
    for (char c : w) {
      if (c >= '0' && c <= '9') {
        digit = true;
      } else if (!(c >= 'A' && c <= 'Z')) {
        return false;
      }
    }
  }
  // Returned only after every character has been checked, so a digit cannot excuse a lower-case
  // letter further on.
  if (digit) return true;
  for (auto w : words) {
    std::size_t caps = 0;
    bool vowel = false;
    for (char c : w) {
      ++caps;  // only capitals are left here
      if (c == 'A' || c == 'E' || c == 'I' || c == 'O' || c == 'U' || c == 'Y') vowel = true;
    }
    // "LB RB" answers true at LB. "MAP" has a vowel and "X" is a single capital, so both end in
    // false.
    if (caps >= 2 && !vowel) return true;
  }
  return false;
}

bool is_mostly_caps(std::string_view text) {
  std::size_t letters = 0, upper = 0;
  for (std::size_t i = 0; i < text.size();) {
    const char32_t c = next_char(text, i);
    if (!text::is_alphabetic(c)) continue;
    ++letters;
    if (text::is_upper(c)) ++upper;
  }
  // Whole-number form of 90 %: of 10 letters 9 must be upper-case, while with 4 to 9 letters a
  // single other letter already fails (8 * 10 < 9 * 9).
  return letters >= 4 && upper * 10 >= letters * 9;
}

bool has_accented_or_dotted_words(std::string_view text) {
  // The alphabetic check keeps out × and ÷, which lie inside the range. Both letters may stand in
  // one word, as in "résumé".
  const std::size_t accented =
      text::count_chars(text, [](char32_t c) { return c >= 0xC0 && c <= 0x24F && text::is_alphabetic(c); });
  if (accented >= 2) return true;
  std::size_t dotted = 0;
  for (auto word : text::split_whitespace(text)) {
    const std::u32string cs = text::chars(word);
    if (cs.size() < 3) continue;
    for (std::size_t i = 0; i + 2 < cs.size(); ++i) {
      if (text::is_alnum(cs[i]) && cs[i + 1] == U'.' && text::is_lower(cs[i + 2])) {
        ++dotted;
        // Counts a token once however many dots it has, so "a.b.c" alone is not enough.
        break;
      }
    }
  }
  return dotted >= 2;
}

bool is_button_hint_line(std::string_view text) {
  bool counted = false;
  for (auto token : text::split_whitespace(text)) {
    std::string core;
    std::size_t core_chars = 0;
    for (std::size_t i = 0; i < token.size();) {
      const std::size_t at = i;
      if (text::is_alnum(next_char(token, i))) {
        core.append(token.substr(at, i - at));
        ++core_chars;
      }
    }
    // Single characters are skipped before the case and list checks: "(A) SELECT (B) BACK" is
    // judged by SELECT and BACK alone.
    if (core_chars <= 1) continue;
    if (token.starts_with("\u27E6")) continue;
    if ((token.front() == '[' && token.back() == ']') || (token.front() == '{' && token.back() == '}')) continue;
    const std::string upper = text::to_upper(core);
    // Any lower-case letter marks the line as prose, so "Press" fails although PRESS is listed.
    if (upper != core) return false;
    if (!listed(kHintWords, upper) && !listed(kButtonNames, upper)) return false;
    counted = true;
  }
  // False when every token was skipped, and for empty text.
  return counted;
}

bool ends_sentence(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0) {
    std::size_t prev = end;
    const char32_t c = text::prev_char(text, prev);
    if (!(text::is_whitespace(c) || c == U'"' || c == U'\'' || c == U')')) break;
    // `end` moves only once the character is known to be removable, so it stops just behind the
    // last one that stays.
    end = prev;
  }
  const std::string_view rest = text.substr(0, end);
  if (!rest.empty()) {
    std::size_t prev = end;
    const char32_t last = text::prev_char(rest, prev);
    if (last == U'.' || last == U'!' || last == U'?' || last == U'\u2026') return true;
  }
  std::size_t words = 0;
  for (auto w : text::split_whitespace(rest)) {
    if (text::any_char(w, text::is_alphabetic)) ++words;
  }
  return words >= 5;
}

bool ends_with_ellipsis(std::string_view text) {
  const std::string_view t = text::trim_end(text);
  // The character … takes three bytes in UTF-8, so it passes the size test on its own.
  return t.size() >= 3 && (t.ends_with("...") || t.ends_with("\u2026"));
}

void lowercase_words(std::string_view text, std::unordered_set<std::string>& set) {
  for (auto token : text::split_whitespace(text)) {
    std::string letters;
    for (std::size_t i = 0; i < token.size();) {
      const std::size_t at = i;
      if (text::is_alphabetic(next_char(token, i))) letters.append(token.substr(at, i - at));
    }
    std::string lower = text::to_lower(letters);
    // The size is in bytes: "a" is dropped, but a lone "é" takes two bytes and is kept.
    if (lower.size() > 1) set.insert(std::move(lower));
  }
}

std::string_view trim_start_non_alnum(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t at = i;
    if (text::is_alnum(next_char(text, i))) return text.substr(at);
  }
  return {};
}

bool is_symbol_token(std::string_view token) {
  const std::string_view core = text::trim_chars(token, is_ascii_punct);
  if (core == "\u00A9" || core == "\u00AE") return true;
  // @ is itself ASCII punctuation, so the trim above empties "(@)"; this second trim spares it and
  // leaves "@".
  if (text::trim_chars(token, [](char32_t c) { return c != U'@' && is_ascii_punct(c); }) == "@") return true;
  if (core.empty() || text::char_count(token) > 4 || text::char_count(core) > 3) return false;
  return std::all_of(core.begin(), core.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

bool similar_text(std::string_view a, std::string_view b) {
  if (a.empty() || b.empty()) return false;
  const std::u32string la = text::chars(text::to_lower(a));
  const std::u32string lb = text::chars(text::to_lower(b));
  const std::size_t m = std::max(la.size(), lb.size());
  const std::size_t diff = la.size() > lb.size() ? la.size() - lb.size() : lb.size() - la.size();
  // Whole-number form of diff / m < 0.15: with m = 20 a difference of 2 goes on and 3 stops. The
  // edit distance is never below the length difference, so this avoids the costly comparison for
  // hopeless pairs. It also fails for m = 0, which keeps the division below from seeing zero.
  if (!(diff * 20 < m * 3)) return false;
  const std::size_t d = text::levenshtein(la, lb);
  return 1.0 - static_cast<double>(d) / static_cast<double>(m) > 0.85;
}

bool script_similar(std::string_view a, std::string_view b, HostCallBudget& budget) {
  // The deadline is checked only before the comparison, which then runs to its end; the size
  // limits are what bound a single call.
  if (std::chrono::steady_clock::now() > budget.deadline || a.size() > kMaxScriptSimilarBytes) return false;
  const auto start = std::chrono::steady_clock::now();
  const bool same = b.size() <= kMaxScriptSimilarBytes && similar_text(a, b);
  const auto spent = std::chrono::steady_clock::now() - start;
  // Added, not assigned, so several calls within one page function sum up.
  budget.host_us += static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(spent).count());
  return same;
}

}  // namespace ocr

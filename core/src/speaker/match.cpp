/*
 * Cleans speaker labels and matches misread names against the known ones. lookup_name compares
 * whole folded texts, with candidates given the same "rn" rewrite as fold_name applies, while
 * builtin_name and canonical_name compare letters alone. The tables they search are function-local
 * statics, filled on first use from the name tables, and their order decides ties.
 */
#include "speaker/match.h"

#include <algorithm>
#include <vector>

#include "speaker/marks.h"
#include "speaker/names.h"
#include "text/text.h"

namespace speaker {

namespace {

// Every "rn" written "m", left to right without overlap.
std::string rn_to_m(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Testing bytes is enough, since in UTF-8 the bytes of "r" and "n" don't occur inside a longer
    // character.
    if (s[i] == 'r' && i + 1 < s.size() && s[i + 1] == 'n') {
      out.push_back('m');
      ++i;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

std::u32string letters_of(std::string_view s) {
  std::u32string out;
  for (std::size_t i = 0; i < s.size();) {
    const char32_t c = text::next_char(s, i);
    if (text::is_alphabetic(c)) out.push_back(c);
  }
  return out;
}

// The similarity of two lower-cased character sequences.
double similarity(std::u32string_view a, std::u32string_view b) {
  // The 1 avoids a division by zero: two empty texts have distance 0 and score 1.0.
  const std::size_t longest = std::max({a.size(), b.size(), std::size_t{1}});
  return 1.0 - static_cast<double>(text::levenshtein(a, b)) / static_cast<double>(longest);
}

// A lookup candidate: the key and its "rn"-replaced form as characters, made once.
struct Candidate {
  // Points into kFixedNameSpellings or a string of name_keys(), which both live as long as the
  // program, so the view doesn't dangle.
  std::string_view key;
  std::u32string form;
};

const std::vector<Candidate>& lookup_candidates() {
  static const std::vector<Candidate> all = [] {
    std::vector<Candidate> out;
    out.reserve(kFixedNameSpellings.size() + name_keys().size());
    // `key` keeps its "rn" for the name handed back; the rewrite goes into `form`, the side that
    // is compared. Built-in names are added first because lookup_name keeps the earlier of equal
    // scores.
    for (const auto& [key, ar] : kFixedNameSpellings) out.push_back({key, text::chars(rn_to_m(key))});
    for (const std::string& key : name_keys()) out.push_back({key, text::chars(rn_to_m(key))});
    return out;
  }();
  return all;
}

// The letters of each built-in key, lower-case already.
const std::vector<std::u32string>& builtin_letters() {
  static const std::vector<std::u32string> all = [] {
    std::vector<std::u32string> out;
    // builtin_name uses a position in this vector as an index into kFixedNameSpellings, so no key
    // may be skipped or moved.
    for (const auto& [key, ar] : kFixedNameSpellings) out.push_back(letters_of(key));
    return out;
  }();
  return all;
}

// The lower-cased letters of each two-part name's whole form.
const std::vector<std::u32string>& compound_letters() {
  static const std::vector<std::u32string> all = [] {
    std::vector<std::u32string> out;
    // One entry per compound name, in the same order, as canonical_name walks both vectors with
    // one index.
    for (const CompoundName& c : compound_names()) out.push_back(text::chars(text::to_lower(text::to_utf8(letters_of(c.whole)))));
    return out;
  }();
  return all;
}

// Raises the first character after a space and copies the rest, so "dre'quan" becomes "Dre'quan".
// Empty pieces between spaces add nothing, but the spaces themselves are kept.
std::string capitalise_words(std::string_view key) {
  std::string out;
  std::size_t start = 0;
  while (true) {
    const std::size_t sp = key.find(' ', start);
    const std::string_view piece = key.substr(start, sp == std::string_view::npos ? std::string_view::npos : sp - start);
    if (!piece.empty()) {
      std::size_t i = 0;
      const char32_t first = text::next_char(piece, i);
      out += text::to_upper(text::to_utf8(std::u32string(1, first)));
      out.append(piece.substr(i));
    }
    if (sp == std::string_view::npos) break;
    out.push_back(' ');
    start = sp + 1;
  }
  return out;
}

}  // namespace

std::size_t letter_count(std::string_view s) { return text::count_chars(s, text::is_alphabetic); }

bool is_label_end_mark(char32_t c) { return c == U',' || c == U'.' || c == U';' || c == U'\u2026'; }

std::string_view trim_label_marks(std::string_view s) {
  while (!s.empty()) {
    std::size_t end = s.size();
    // prev_char moves `end` back to the start of the last character, so a multi-byte "…" is cut
    // off whole.
    const char32_t c = text::prev_char(s, end);
    if (c != U':' && !is_label_end_mark(c)) break;
    s = s.substr(0, end);
  }
  return s;
}

std::string fold_name(std::string_view text) {
  std::string unified;
  unify_marks(text, unified);
  // Lower-casing comes first because rn_to_m knows the small letters only: "MARNE" becomes
  // "marne", then "mame".
  const std::string lowered = rn_to_m(text::to_lower(unified));
  std::string mapped;
  mapped.reserve(lowered.size());
  for (std::size_t i = 0; i < lowered.size();) {
    const std::size_t start = i;
    const char32_t c = text::next_char(lowered, i);
    switch (c) {
      case U'!': case U'1': case U'|': mapped.push_back('l'); break;
      case U'0': mapped.push_back('o'); break;
      case U'4': mapped.push_back('a'); break;
      case U'5': mapped.push_back('s'); break;
      case U' ': case U'\'': case U'-': mapped.push_back(static_cast<char>(c)); break;
      default:
        // A dropped character leaves no gap, so "ja.son" folds to "jason"; a tab is dropped too
        // and doesn't part words.
        if (text::is_alphabetic(c)) mapped.append(lowered, start, i - start);
    }
  }
  std::string out;
  for (std::string_view w : text::split_whitespace(mapped)) {
    if (!out.empty()) out.push_back(' ');
    out.append(w);
  }
  return out;
}

double text_similarity(std::string_view a, std::string_view b) {
  return similarity(text::chars(text::to_lower(a)), text::chars(text::to_lower(b)));
}

std::string clean_label(std::string_view text) {
  std::string s = dash_marks(text);
  std::string_view v = s;
  while (v.ends_with(':')) v.remove_suffix(1);
  while (!v.empty()) {
    std::size_t end = v.size();
    if (!is_label_end_mark(text::prev_char(v, end))) break;
    v = v.substr(0, end);
  }
  return std::string(text::trim(v));
}

std::string canonical_name(std::string_view name) {
  // Marks, spaces and case drop out of the comparison, so "BAE LUXE" and "baeluxe" both find a
  // listed "Bae-Luxe".
  const std::u32string mine = text::chars(text::to_lower(text::to_utf8(letters_of(name))));
  const auto& names = compound_names();
  const auto& letters = compound_letters();
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (letters[i] == mine) return names[i].whole;
  }
  return std::string(name);
}

std::optional<std::string> lookup_name(std::string_view text) {
  const std::string f = fold_name(text);
  // Counted after folding, so look-alikes count as letters: "1o5" has become "los" and passes.
  if (letter_count(f) < 3) return std::nullopt;
  const std::u32string folded = text::chars(f);
  const Candidate* best = nullptr;
  double best_score = -1.0;
  for (const Candidate& c : lookup_candidates()) {
    const std::size_t longest = std::max({folded.size(), c.form.size(), std::size_t{1}});
    // Only scores of 0.75 or more count: a distance above a quarter of the longer length cannot reach them.
    const std::size_t limit = longest / 4 + 1;
    // The distance can't be smaller than the difference in length, so hopeless candidates are
    // skipped without computing it.
    const std::size_t apart = folded.size() > c.form.size() ? folded.size() - c.form.size() : c.form.size() - folded.size();
    if (apart > limit) continue;
    const std::size_t d = text::levenshtein(folded, c.form, limit);
    if (d > limit) continue;
    const double score = 1.0 - static_cast<double>(d) / static_cast<double>(longest);
    if (score > best_score) {
      best_score = score;
      best = &c;
    }
  }
  // A four-letter name may have one wrong letter (0.75), a three-letter one none (0.67).
  if (best == nullptr || best_score < 0.75) return std::nullopt;
  return capitalise_words(best->key);
}

std::optional<std::string> builtin_name(std::string_view key) {
  if (const std::string_view fixed = fixed_name_spelling(key); !fixed.empty()) return std::string(fixed);
  const std::u32string l = letters_of(key);
  // Without this check a six-letter key one letter short of a seven-letter name would pass with
  // 6/7, about 0.857.
  if (l.size() < 7) return std::nullopt;
  const std::u32string lowered = text::chars(text::to_lower(text::to_utf8(l)));
  const auto& letters = builtin_letters();
  std::optional<std::size_t> best;
  double best_score = 0.0;
  for (std::size_t i = 0; i < letters.size(); ++i) {
    const double score = similarity(letters[i], lowered);
    // On equal scores the later entry wins, as with "dre'quan" and "drequan", whose letters are
    // the same.
    if (score >= 0.85 && (!best || score >= best_score)) {
      best = i;
      best_score = score;
    }
  }
  if (!best) return std::nullopt;
  return std::string(kFixedNameSpellings[*best].second);
}

std::optional<std::string> phrasebook_name(std::string_view key) {
  const NameMap& names = arabic_names();
  const auto it = names.find(std::string(key));
  if (it == names.end()) return std::nullopt;
  return it->second;
}

bool is_known_name(std::string_view word) {
  std::string unified;
  unify_marks(word, unified);
  const std::string key = text::to_lower(unified);
  // builtin_name also accepts near misses, so "Franklen" counts as known: one wrong letter in
  // eight scores 0.875.
  return builtin_name(key).has_value() || arabic_names().contains(key);
}

bool is_role_word(std::string_view label) {
  const std::string lowered = text::to_lower(label);
  const auto words = text::split_whitespace(lowered);
  const std::string_view first = words.empty() ? std::string_view() : words.front();
  // Apart from the whole label, just the first word is tried, so "news anchor" is a role but "news
  // anchor bob" isn't.
  return std::any_of(kRoleWords.begin(), kRoleWords.end(),
                     [&](const auto& role) { return role.first == lowered || (!words.empty() && role.first == first); });
}

}  // namespace speaker

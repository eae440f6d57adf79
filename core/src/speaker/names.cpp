/*
 * Parses the tab-separated name list into lookup tables and writes Latin names in Arabic letters.
 * The map and the key list share one line filter, so they agree on which lines hold a name, and
 * the accessors without an argument keep one parse of the built-in list each. For writing,
 * arabic_name_words splits a name, prefers a fixed spelling for a word and hands the rest to
 * transliterate_word, which expects lower case.
 */
#include "speaker/names.h"

#include <algorithm>
#include <unordered_set>

#include "text/text.h"

namespace speaker {

namespace {

// Calls f(line) for each line of the list, a CR before the line feed not part of the line.
template <class F>
void for_each_line(std::string_view list, F&& f) {
  while (!list.empty()) {
    const std::size_t lf = list.find('\n');
    std::string_view line = list.substr(0, lf);
    if (line.ends_with('\r')) line.remove_suffix(1);
    f(line);
    // Ends the walk after a last line without a line feed; a list that does end in one yields no
    // extra empty line.
    if (lf == std::string_view::npos) break;
    list.remove_prefix(lf + 1);
  }
}

bool capitalised_name(std::string_view s) {
  if (s.size() < 2 || s[0] < 'A' || s[0] > 'Z') return false;
  return std::all_of(s.begin(), s.end(), [](char c) { return text::is_ascii_letter(static_cast<unsigned char>(c)); });
}

bool is_vowel(char32_t c) { return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u' || c == 'y'; }
// Leaves out "y", unlike is_vowel, so that transliterate_word shortens a doubled "y" as it does a
// consonant.
bool is_plain_vowel(char32_t c) { return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u'; }
bool is_consonant(char32_t c) { return std::u32string_view(U"bcdfghjklmnpqrstvwx").find(c) != std::u32string_view::npos; }
bool is_soft(char32_t c) { return c == 'e' || c == 'i' || c == 'y'; }

// The Arabic of a letter pair, or null.
const char* pair_letters(char32_t a, char32_t b, bool start) {
  const auto is = [&](char x, char y) { return a == static_cast<char32_t>(x) && b == static_cast<char32_t>(y); };
  if (is('s', 'h')) return "\u0634";
  if (is('c', 'h')) return "\u062A\u0634";
  if (is('t', 'h')) return "\u062B";
  if (is('p', 'h')) return "\u0641";
  if (is('k', 'h')) return "\u062E";
  if (is('g', 'h')) return "\u063A";
  if (is('c', 'k')) return "\u0643";
  if (is('q', 'u')) return "\u0643\u0648";
  if (is('o', 'o') || is('o', 'u')) return "\u0648";
  // At the start of a word the vowel gets a leading alef; inside a word the bare letter is enough.
  if (is('e', 'e') || is('e', 'a') || is('i', 'e')) return start ? "\u0625\u064A" : "\u064A";
  if (is('a', 'i') || is('a', 'y')) return "\u0627\u064A";
  return nullptr;
}

// The Arabic of one letter at position i of n, next the following character (a space at the end).
const char* single_letter(char32_t c, char32_t next, std::size_t i, std::size_t n) {
  const bool start = i == 0;
  switch (c) {
    case 'a': return "\u0627";
    case 'b': case 'p': return "\u0628";
    // "c" is soft before "e", "i" and "y": "cindy" starts with the letter for "s", "carl" with the
    // one for "k". At the end of a word `next` is a space, which gives the hard form.
    case 'c': return is_soft(next) ? "\u0633" : "\u0643";
    case 'd': return "\u062F";
    // The start is tested before the end, so a word that is just "e" still gets a letter.
    case 'e': return start ? "\u0625" : (i + 1 == n ? "" : "\u064A");
    case 'f': case 'v': return "\u0641";
    case 'g': return is_soft(next) ? "\u062C" : "\u063A";
    case 'h': return "\u0647";
    case 'i': return start ? "\u0625\u064A" : "\u064A";
    case 'j': return "\u062C";
    case 'k': case 'q': return "\u0643";
    case 'l': return "\u0644";
    case 'm': return "\u0645";
    case 'n': return "\u0646";
    case 'o': case 'u': return start ? "\u0623\u0648" : "\u0648";
    case 'r': return "\u0631";
    case 's': return "\u0633";
    case 't': return "\u062A";
    case 'w': return "\u0648";
    case 'x': return "\u0643\u0633";
    case 'y': return "\u064A";
    case 'z': return "\u0632";
    default: return "";
  }
}

// Calls f(key, value) for each line of a name list that holds a name: the key trimmed and lower-cased, the value
// trimmed, neither empty.
template <class F>
void for_each_name(std::string_view list, F&& f) {
  for_each_line(list, [&](std::string_view line) {
    const std::size_t tab = line.find('\t');
    // The first tab divides the line; a further one stays inside the value.
    if (tab == std::string_view::npos) return;
    std::string key = text::to_lower(text::trim(line.substr(0, tab)));
    const std::string_view value = text::trim(line.substr(tab + 1));
    if (key.empty() || value.empty()) return;
    f(std::move(key), value);
  });
}

}  // namespace

NameMap arabic_names_from(std::string_view list) {
  NameMap out;
  for_each_name(list, [&](std::string key, std::string_view value) { out.insert_or_assign(std::move(key), std::string(value)); });
  return out;
}

std::vector<std::string> name_keys_from(std::string_view list) {
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  for_each_name(list, [&](std::string key, std::string_view) {
    // insert copies the key into the set, so moving it afterwards is fine. The set finds repeats,
    // the vector keeps the order.
    if (seen.insert(key).second) out.push_back(std::move(key));
  });
  return out;
}

std::vector<CompoundName> compound_names_from(std::string_view list) {
  std::vector<CompoundName> out;
  for_each_line(list, [&](std::string_view line) {
    const std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos) return;
    const std::string_view name = text::trim(line.substr(0, tab));
    // The name is trimmed already, so padding doesn't rule it out, just a space between words.
    if (name.find(' ') != std::string_view::npos) return;
    const std::size_t mark = name.find_first_of("-'");
    if (mark == std::string_view::npos) return;
    const std::string_view first = name.substr(0, mark);
    const std::string_view second = name.substr(mark + 1);
    // The halves may hold letters alone, so a name with a second mark, such as "Jean-Luc-Marie",
    // is left out.
    if (capitalised_name(first) && capitalised_name(second)) {
      out.push_back({std::string(name), std::string(first), std::string(second)});
    }
  });
  return out;
}

const NameMap& arabic_names() {
  static const NameMap names = arabic_names_from(builtin_names());
  return names;
}

const std::vector<std::string>& name_keys() {
  // The static is initialised once even with several threads calling. The lookup candidates keep
  // views into these strings, so they must stay unchanged.
  static const std::vector<std::string> keys = name_keys_from(builtin_names());
  return keys;
}

const std::vector<CompoundName>& compound_names() {
  static const std::vector<CompoundName> names = compound_names_from(builtin_names());
  return names;
}

std::string_view fixed_name_spelling(std::string_view key) {
  for (const auto& [k, ar] : kFixedNameSpellings) {
    if (k == key) return ar;
  }
  // Callers take an empty result as "not found", so an entry of the table must not have an empty
  // Arabic form.
  return {};
}

std::string ascii_letters_key(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c >= 'A' && c <= 'Z') out.push_back(static_cast<char>(c - 'A' + 'a'));
    else if (c >= 'a' && c <= 'z') out.push_back(c);
  }
  return out;
}

std::string transliterate_word(std::string_view word) {
  const std::u32string w = text::chars(word);
  const std::size_t n = w.size();
  // True for a word ending in non-vowel, vowel, non-vowel, "e", such as "jake". "z" is missing
  // from is_consonant and passes here by coming after "y".
  const bool silent_e = n >= 4 && w[n - 1] == 'e' && !is_vowel(w[n - 2]) && is_vowel(w[n - 3]) &&
                        (is_consonant(w[n - 4]) || w[n - 4] < 'a' || w[n - 4] > 'y');
  std::string out;
  for (std::size_t i = 0; i < n;) {
    const char32_t c = w[i];
    const char32_t next = i + 1 < n ? w[i + 1] : U' ';
    // The second of two equal letters is skipped, so "bobby" gets one letter for "bb". Plain
    // vowels are exempt, since "ee" and "oo" are pairs with a form of their own.
    if (i > 0 && c == w[i - 1] && !is_plain_vowel(c)) {
      ++i;
      continue;
    }
    if (c < 0x80 && next < 0x80) {
      if (const char* pair = pair_letters(c, next, i == 0)) {
        out += pair;
        i += 2;
        continue;
      }
    }
    // This is the vowel before the silent "e", written long: "jake" gives the letters for "j", the
    // long vowel and "k", and single_letter turns the final "e" into nothing.
    if (silent_e && i == n - 3) {
      out += (c == 'a' || c == 'i' || c == 'y') ? "\u0627\u064A" : "\u0648";
    } else {
      out += single_letter(c, next, i, n);
    }
    ++i;
  }
  // Neighbouring vowels can each give a yeh, as "e" and "y" do in "riley"; the two are written as
  // one.
  static constexpr std::string_view kDouble = "\u064A\u064A";
  std::string joined;
  for (std::size_t i = 0; i < out.size();) {
    if (std::string_view(out).substr(i).starts_with(kDouble)) {
      joined += "\u064A";
      i += kDouble.size();
    } else {
      joined.push_back(out[i++]);
    }
  }
  return joined;
}

std::vector<std::string> arabic_name_words(std::string_view name) {
  std::vector<std::string> out;
  std::size_t start = 0;
  // `start` may equal the size after a trailing space; the empty word found there is skipped, and
  // the next step goes past the end and stops the loop.
  while (start <= name.size()) {
    std::size_t sp = name.find(' ', start);
    if (sp == std::string_view::npos) sp = name.size();
    const std::string_view word = name.substr(start, sp - start);
    start = sp + 1;
    if (word.empty() || word == "the") continue;
    // Tested before the split at dashes, so that "bae-luxe" gets its fixed form as a whole. A
    // fixed name with a space in it can't match here, as the words come one by one.
    if (const std::string_view fixed = fixed_name_spelling(word); !fixed.empty()) {
      out.emplace_back(fixed);
      continue;
    }
    std::string written;
    std::size_t from = 0;
    while (true) {
      const std::size_t dash = word.find('-', from);
      written += transliterate_word(word.substr(from, dash == std::string_view::npos ? std::string_view::npos : dash - from));
      if (dash == std::string_view::npos) break;
      written.push_back('-');
      from = dash + 1;
    }
    out.push_back(std::move(written));
  }
  return out;
}

}  // namespace speaker

/*
 * Chooses how a speaker's name is written in a target language, going from fixed forms down to
 * letter-by-letter writing. name_in_lang is the wider entry: it handles Persian itself and leaves
 * the rest to transliterate_name, which tries the built-in names, for Arabic also the name list
 * and role phrases, then the caller's known translation, and last the letters. language_name_ar
 * stands apart and looks up the Arabic label of a spoken language.
 */
#include "speaker/written.h"

#include <algorithm>

#include "speaker/languages.h"
#include "speaker/marks.h"
#include "speaker/match.h"
#include "speaker/names.h"
#include "text/text.h"

namespace speaker {

namespace {

// The fixed Persian forms of a few names.
constexpr std::pair<std::string_view, std::string_view> kPersianNames[] = {
    {"jason", "\u062C\u06CC\u0633\u0648\u0646"},
    {"lucia", "\u0644\u0648\u0633\u06CC\u0627"},
    {"cal", "\u06A9\u0627\u0644"},
    {"mandy", "\u0645\u0646\u062F\u06CC"},
    {"brian", "\u0628\u0631\u0627\u06CC\u0627\u0646"},
};

// Every occurrence of `from` written `to`.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
  std::string out;
  std::size_t at = 0;
  while (true) {
    const std::size_t hit = s.find(from, at);
    if (hit == std::string::npos) break;
    out.append(s, at, hit - at);
    out.append(to);
    at = hit + from.size();
  }
  out.append(s, at);
  s = std::move(out);
}

// The word (or text) split at each "-", each part written letter by letter, joined with "-".
std::string transliterate_dashed(std::string_view word) {
  std::string out;
  std::size_t from = 0;
  while (true) {
    const std::size_t dash = word.find('-', from);
    out += transliterate_word(word.substr(from, dash == std::string_view::npos ? std::string_view::npos : dash - from));
    if (dash == std::string_view::npos) break;
    // transliterate_word gives nothing for "-", so the dash is put back here.
    out.push_back('-');
    from = dash + 1;
  }
  return out;
}

// Compares byte for byte, so the caller must pass lower-case text.
std::optional<std::string_view> role_arabic(std::string_view english) {
  for (const auto& [en, ar] : kRoleWords) {
    if (en == english) return ar;
  }
  return std::nullopt;
}

// A known translation fit to stand for the name: final marks removed, not empty, at most one word more than the
// name, and no sentence marks inside.
std::optional<std::string> usable_known(std::string_view known, std::string_view name) {
  std::string_view k = text::trim(known);
  while (!k.empty()) {
    std::size_t end = k.size();
    const char32_t c = text::prev_char(k, end);
    if (c != U'!' && c != U',' && c != U'.' && c != U':' && c != U'?' && c != U'\u060C' && c != U'\u061B' &&
        c != U'\u061F' && c != U'\u2026') {
      break;
    }
    k = k.substr(0, end);
  }
  k = text::trim(k);
  if (k.empty()) return std::nullopt;
  // For a one-word name two words are accepted and three refused, which keeps out a translation
  // that has grown into a phrase.
  if (text::split_whitespace(k).size() > text::split_whitespace(name).size() + 1) return std::nullopt;
  // Final marks are gone by now, so a mark found here stands inside the text, as in "Hey! Jason".
  for (std::string_view mark : {"!", ".", "?", "\u060C", "\u061F"}) {
    if (k.find(mark) != std::string_view::npos) return std::nullopt;
  }
  return std::string(k);
}

}  // namespace

std::string name_in_lang(std::string_view lang, std::string_view name, std::optional<std::string_view> known) {
  if (lang != "fa") return transliterate_name(lang, name, known);
  const std::string k = text::to_lower(text::trim(name));
  for (const auto& [en, fa] : kPersianNames) {
    // Must come before transliterate_name, which would answer "jason" with the built-in Arabic
    // form.
    if (en == k) return std::string(fa);
  }
  std::string t = transliterate_name("fa", name, known);
  // The result may come from an Arabic table or from Arabic letter rules, so both forms of yeh and
  // the kaf are changed to the Persian characters.
  replace_all(t, "\u064A", "\u06CC");
  replace_all(t, "\u0649", "\u06CC");
  replace_all(t, "\u0643", "\u06A9");
  return t;
}

std::string transliterate_name(std::string_view lang, std::string_view name, std::optional<std::string_view> known) {
  // Other languages keep the Latin name, with its marks unified.
  if (lang != "ar" && lang != "fa" && lang != "ur") {
    std::string out;
    unify_marks(name, out);
    return out;
  }
  // A name without ASCII letters, such as one already in Arabic script or an empty one, has
  // nothing to transliterate and is returned as it is.
  if (std::none_of(name.begin(), name.end(), [](char c) { return text::is_ascii_letter(static_cast<unsigned char>(c)); })) {
    return std::string(name);
  }
  std::string unified;
  unify_marks(name, unified);
  // The table keys are lower-case with ASCII marks, so "Dre’Quan" has to become "dre'quan" to be
  // found.
  const std::string key = text::to_lower(unified);
  if (auto fixed = builtin_name(key)) return *fixed;
  // The name list and the role table hold Arabic, so Persian and Urdu go straight on to the known
  // translation.
  if (lang == "ar") {
    if (auto listed = phrasebook_name(key)) return *listed;
    if (auto role = role_phrase_ar(name)) return *role;
  }
  if (known) {
    if (auto k = usable_known(*known, name)) return *k;
  }
  std::string out;
  for (const std::string& word : arabic_name_words(key)) {
    if (!out.empty()) out.push_back(' ');
    out += word;
  }
  return out;
}

std::optional<std::string> role_phrase_ar(std::string_view text) {
  std::string lowered = text::to_lower(text);
  std::string_view t = lowered;
  if (t.starts_with("the ")) t.remove_prefix(4);
  if (auto ar = role_arabic(t)) return std::string(*ar);

  const std::size_t last = t.rfind(' ');
  if (last != std::string_view::npos) {
    const std::string_view digits = t.substr(last + 1);
    if (!digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      // "the cop 2" loses "the ", then "cop" is looked up by the same function and " 2" is added
      // again. The recursion ends because the text gets shorter with each call.
      if (auto r = role_phrase_ar(t.substr(0, last))) return *r + " " + std::string(digits);
    }
  }

  // The front part grows by one word until it is a role: "prison guard mike" fails at "prison",
  // matches at "prison guard", and "mike" takes its fixed spelling.
  for (std::size_t sp = t.find(' '); sp != std::string_view::npos; sp = t.find(' ', sp + 1)) {
    const auto ar = role_arabic(t.substr(0, sp));
    if (!ar) continue;
    const std::string_view rest = t.substr(sp + 1);
    const std::string_view fixed = fixed_name_spelling(rest);
    return std::string(*ar) + " " + (fixed.empty() ? transliterate_dashed(rest) : std::string(fixed));
  }
  return std::nullopt;
}

std::optional<std::string> language_name_ar(std::string_view lang, std::string_view spoken) {
  if (lang != "ar") return std::nullopt;
  for (const auto& [en, ar] : kSpokenLanguages) {
    // An entry with empty Arabic gives an empty string without the colon, which differs from the
    // null result for a language not in the table.
    if (en == spoken) return ar.empty() ? std::string() : std::string(ar) + ":";
  }
  return std::nullopt;
}

}  // namespace speaker

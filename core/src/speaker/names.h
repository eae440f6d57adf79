#pragma once
// The game's characters and roles with their Arabic names, and the Arabic writing of a name read in Latin letters.

#include <array>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace speaker {

// The built-in list: lines ended by CR LF, each an English name, a TAB and the Arabic name, sorted by English name
// without regard to case.
std::string_view builtin_names();

// A name of two capitalised halves joined by "-" or "'" («Bae-Luxe», «Dre'Quan»).
struct CompoundName {
  std::string whole;
  std::string first;
  std::string second;
  bool operator==(const CompoundName&) const = default;
};

using NameMap = std::unordered_map<std::string, std::string>;

// Lower-cased English name -> Arabic name, read from a list of the built-in list's form: the English name trimmed
// and lower-cased, the Arabic trimmed; lines without a TAB or with either side empty are skipped; a later line
// replaces an earlier one.
NameMap arabic_names_from(std::string_view list);
// The compound names of such a list, in its order: names without a space whose halves around the first "-" or "'"
// are both an ASCII capital followed by at least one more ASCII letter and nothing else.
std::vector<CompoundName> compound_names_from(std::string_view list);

// The keys of such a list (as arabic_names_from makes them) in the list's order, each at its first line.
std::vector<std::string> name_keys_from(std::string_view list);

// The same of the built-in list, built on first use (from any thread) and read-only afterwards.
const NameMap& arabic_names();
const std::vector<std::string>& name_keys();
const std::vector<CompoundName>& compound_names();

// The fixed Arabic forms of the main characters' names, by lower-case English key.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 16> kFixedNameSpellings = {{
    {"lucia", "\u0644\u0648\u0633\u064A\u0627"},
    {"jason", "\u062C\u064A\u0633\u0648\u0646"},
    {"cal", "\u0643\u0627\u0644"},
    {"boobie", "\u0628\u0648\u0628\u064A"},
    {"dre'quan", "\u062F\u0631\u064A\u0643\u0648\u0627\u0646"},
    {"drequan", "\u062F\u0631\u064A\u0643\u0648\u0627\u0646"},
    {"brian", "\u0628\u0631\u0627\u064A\u0646"},
    {"raul", "\u0631\u0627\u0624\u0648\u0644"},
    {"bae-luxe", "\u0628\u064A-\u0644\u0648\u0643\u0633"},
    {"roxy", "\u0631\u0648\u0643\u0633\u064A"},
    {"real dimez", "\u0631\u064A\u0627\u0644 \u062F\u0627\u064A\u0645\u0632"},
    {"mike", "\u0645\u0627\u064A\u0643"},
    {"michael", "\u0645\u0627\u064A\u0643\u0644"},
    {"trevor", "\u062A\u0631\u064A\u0641\u0648\u0631"},
    {"franklin", "\u0641\u0631\u0627\u0646\u0643\u0644\u064A\u0646"},
    {"lamar", "\u0644\u0627\u0645\u0627\u0631"},
}};

// The fixed Arabic form of a key (compared byte for byte), or empty.
std::string_view fixed_name_spelling(std::string_view key);

// The text's ASCII letters in order, lower-cased; every other character left out.
std::string ascii_letters_key(std::string_view text);

// One lower-case Latin word written in Arabic letters, letter by letter (a silent final e, doubled consonants and
// the common letter pairs taken into account); characters other than a to z give nothing.
std::string transliterate_word(std::string_view word);

// The words of a lower-cased name in Arabic letters: empty words and "the" left out, a word with a fixed spelling
// written so, any other word transliterated part by part between its "-".
std::vector<std::string> arabic_name_words(std::string_view name);

}  // namespace speaker

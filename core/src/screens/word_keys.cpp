/*
 * Reduces texts to comparison keys in steps that build on each other: keep the letters, lower-case
 * them, then fold accents.
 */
#include "screens/word_keys.h"

#include "text/text.h"

namespace screens {

std::string letters_only(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t start = i;
    // next_char moves i past the character, so the bytes from start to i are that character,
    // copied as they stand.
    if (text::is_alphabetic(text::next_char(text, i))) out.append(text, start, i - start);
  }
  return out;
}

std::string fold_accents(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t start = i;
    const char32_t c = text::next_char(text, i);
    switch (c) {
      case U'à': case U'á': case U'â': case U'ä': case U'å': out += 'a'; break;
      case U'è': case U'é': case U'ê': case U'ë': out += 'e'; break;
      case U'ì': case U'í': case U'ï': out += 'i'; break;
      case U'ò': case U'ó': case U'ô': case U'ö': out += 'o'; break;
      case U'ù': case U'ú': case U'ü': out += 'u'; break;
      default: out.append(text, start, i - start);
    }
  }
  return out;
}

std::string letters_key(std::string_view text) { return text::to_lower(letters_only(text)); }

// Folding comes last because fold_accents lists lower-case letters only: "É" becomes "é" and then
// "e", but folded first it would end as "é".
std::string word_key(std::string_view text) { return fold_accents(letters_key(text)); }

}  // namespace screens

/*
 * Lower-cases first, then copies the bytes of the characters that pass the letter or digit test. A
 * text with none, such as "?!", gives an empty key.
 */
#include "engine/alnum_key.h"

#include "text/text.h"

namespace engine {

std::string alnum_key(std::string_view text) {
  const std::string lower = text::to_lower(text);
  std::string out;
  out.reserve(lower.size());
  for (std::size_t i = 0; i < lower.size();) {
    const std::size_t start = i;
    const char32_t c = text::next_char(lower, i);
    // The bounds are exclusive: the superscript two, U+00B2, is numeric and kept.
    const bool keep = text::is_ascii_letter(c) || text::is_ascii_digit(c) || (c > 0xA9 && text::is_alphabetic(c)) ||
                      (c > 0xB1 && text::is_numeric(c));
    if (keep) out.append(lower, start, i - start);
  }
  return out;
}

}  // namespace engine

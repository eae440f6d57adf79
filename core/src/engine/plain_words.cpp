/*
 * Cuts text into bare lower-case words one call at a time, with the caller holding the position,
 * and writes numbered placeholder runs.
 */
#include "engine/plain_words.h"

#include "text/text.h"

namespace engine {

namespace {

bool keeps(char32_t c) {
  return text::is_ascii_digit(c) || text::is_ascii_letter(c) || (c >= 0xAA && text::is_alphabetic(c)) ||
         (c >= 0xB2 && text::is_numeric(c));
}

}  // namespace

std::optional<std::string> next_plain_word(std::string_view text, std::size_t& pos) {
  while (pos < text.size()) {
    while (pos < text.size()) {  // white space before the word
      // Decoding moves a copy of the position, so a character that ends the run stays unread.
      std::size_t next = pos;
      if (!text::is_whitespace(text::next_char(text, next))) break;
      pos = next;
    }
    const std::size_t start = pos;
    while (pos < text.size()) {
      std::size_t next = pos;
      if (text::is_whitespace(text::next_char(text, next))) break;
      pos = next;
    }
    if (start == pos) break;
    const std::string lower = text::to_lower(text.substr(start, pos - start));
    std::string word;
    for (std::size_t i = 0; i < lower.size();) {
      const char32_t c = text::next_char(lower, i);
      if (keeps(c)) text::append_utf8(word, c);
    }
    // A word of punctuation alone is skipped: "-- Don't" gives "dont" on the first call and leaves
    // pos at 8.
    if (!word.empty()) return word;
  }
  return std::nullopt;
}

void placeholder_run(std::uint64_t start, std::uint64_t end, std::string& out) {
  for (std::uint64_t i = start; i <= end; ++i) {
    out += '{';
    out += std::to_string(i);
    out += '}';
    // Leaving before the increment keeps i from wrapping to 0 when end is the largest 64-bit
    // value, which would loop forever.
    if (i == end) break;
  }
}

}  // namespace engine

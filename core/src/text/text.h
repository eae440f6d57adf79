#pragma once
// Unicode text as the program reads it: UTF-8 walked character by character (code points; the decoding itself is
// text/utf8.h), the Unicode character classes, and full case mapping of whole strings. Every function here is pure
// and never fails. A malformed byte sequence reads as one U+FFFD character (which belongs to none of the classes) and
// is never written back as such by the walkers, which only hand out views and positions.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace text {

inline constexpr char32_t kReplacement = 0xFFFD;

// The character that starts at byte `pos` of `s`; `pos` moves past it. `pos` must be below s.size().
char32_t next_char(std::string_view s, std::size_t& pos);

// The character that ends at byte `end` of `s` (end > 0); `end` moves back to its first byte.
char32_t prev_char(std::string_view s, std::size_t& end);

// All characters of the text.
std::u32string chars(std::string_view s);

// The number of characters of the text.
std::size_t char_count(std::string_view s);

// Appends the UTF-8 form of `c` (U+FFFD for a value that is no scalar value).
void append_utf8(std::string& out, char32_t c);
std::string to_utf8(std::u32string_view s);

// Character classes (Unicode properties).
bool is_alphabetic(char32_t c);  // Alphabetic
bool is_numeric(char32_t c);     // general category Nd, Nl or No
bool is_digit(char32_t c);       // general category Nd
bool is_alnum(char32_t c);       // alphabetic or numeric
bool is_whitespace(char32_t c);  // White_Space
bool is_upper(char32_t c);       // Uppercase
bool is_lower(char32_t c);       // Lowercase

inline bool is_ascii_letter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }

// The Levenshtein distance of two character sequences: each insertion, deletion and substitution costs 1. With a
// limit, any distance above it comes back as limit + 1, found without filling the whole table.
std::size_t levenshtein(std::u32string_view a, std::u32string_view b,
                        std::size_t limit = static_cast<std::size_t>(-1) - 1);

// The text between double quotes for printing: a backslash before double quotes and backslashes, \n, \r and \t for
// those characters, \u{..} for other control characters (C0, DEL and C1); a malformed byte sequence prints as U+FFFD.
std::string quote(std::string_view s);

// Full case mapping of the whole text (root locale, so the final sigma and the like follow their context).
std::string to_lower(std::string_view s);
std::string to_upper(std::string_view s);
// Appends the full lower-case mapping of one character (one to three characters).
void append_lower(std::string& out, char32_t c);
// Only the ASCII letters A to Z turned into a to z, every other byte kept (for protocol words and markers).
std::string ascii_lower(std::string_view s);
// Equal once ASCII letters are folded; every other byte compares as it is.
bool ascii_iequals(std::string_view a, std::string_view b);

// The text for a URL's path or query: ASCII letters and digits and the bytes in `kept` stay, every other byte is
// written %XX (upper-case hex). The default keeps RFC 3986's unreserved marks.
std::string percent_encode(std::string_view s, std::string_view kept = "-._~");
// "+" as a space and percent escapes decoded (a "%" without two hex digits stays as it is), then the bytes read as
// UTF-8 with each invalid sequence replaced by U+FFFD.
std::string form_decode(std::string_view s);

// The first `n` characters of the text (a malformed sequence counts as one); the whole text when it is shorter.
std::string_view first_chars(std::string_view s, std::size_t n);

// The text without the white space at both ends, at the start, or at the end.
std::string_view trim(std::string_view s);
std::string_view trim_start(std::string_view s);
std::string_view trim_end(std::string_view s);
// Trims only the ASCII blanks " \t\n\v\f\r" from both ends (a no-break space or other Unicode space stays).
std::string_view trim_ascii(std::string_view s);

// The pieces between runs of white space (no empty pieces).
std::vector<std::string_view> split_whitespace(std::string_view s);

// Whether some character of the text satisfies the test.
template <class Pred>
bool any_char(std::string_view s, Pred pred) {
  for (std::size_t i = 0; i < s.size();) {
    if (pred(next_char(s, i))) return true;
  }
  return false;
}

// The number of characters of the text that satisfy the test.
template <class Pred>
std::size_t count_chars(std::string_view s, Pred pred) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size();) {
    if (pred(next_char(s, i))) ++n;
  }
  return n;
}

// The text without its leading and trailing characters that satisfy the test.
template <class Pred>
std::string_view trim_chars(std::string_view s, Pred pred) {
  std::size_t start = 0;
  while (start < s.size()) {
    std::size_t next = start;
    if (!pred(next_char(s, next))) break;
    start = next;
  }
  std::size_t end = s.size();
  while (end > start) {
    std::size_t prev = end;
    if (!pred(prev_char(s, prev))) break;
    end = prev;
  }
  return s.substr(start, end - start);
}

}  // namespace text

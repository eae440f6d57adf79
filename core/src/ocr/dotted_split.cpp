#include "ocr/dotted_split.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace ocr {
namespace {

bool is_lower_ascii(char c) { return c >= 'a' && c <= 'z'; }

// Letters and digits in the Unicode sense: the Alphabetic property or a numeric general category.
bool is_alnum(UChar32 c) {
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  const auto type = static_cast<UCharCategory>(u_charType(c));
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// `text` with its leading characters that are neither letters nor digits set aside. A malformed byte
// counts as such a character.
std::string_view skip_leading_non_alnum(std::string_view text) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t i = 0;
  while (i < length) {
    const std::int32_t start = i;
    UChar32 c = 0;
    U8_NEXT(s, i, length, c);
    if (c >= 0 && is_alnum(c)) return text.substr(static_cast<std::size_t>(start));
  }
  return {};
}

}  // namespace

std::string_view trailing_lowercase(std::string_view text) {
  std::size_t start = text.size();
  while (start > 0 && is_lower_ascii(text[start - 1])) --start;
  return text.substr(start);
}

std::string split_dotted_word(std::string_view word) {
  const std::size_t dot = word.find('.');
  if (dot == std::string_view::npos) return std::string(word);
  const std::string_view before = word.substr(0, dot);
  const std::string_view after = word.substr(dot + 1);

  const std::string_view run = trailing_lowercase(before);
  const bool before_ok = run.size() >= 2 && skip_leading_non_alnum(before).size() == run.size();
  const bool after_ok = after.size() >= 2 && is_lower_ascii(after[0]) && is_lower_ascii(after[1]);
  const bool one_dot = after.find('.') == std::string_view::npos;
  if (!before_ok || !after_ok || !one_dot) return std::string(word);

  std::string out;
  out.reserve(word.size());
  out.append(before);
  out.push_back(' ');
  out.append(after);
  return out;
}

}  // namespace ocr

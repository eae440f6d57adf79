#include "ocr/dotted_split.h"

#include "text/text.h"

namespace ocr {
namespace {

bool is_lower_ascii(char c) { return c >= 'a' && c <= 'z'; }

// `text` with its leading characters that are neither letters nor digits (in the Unicode sense: the Alphabetic
// property or a numeric general category) set aside. A malformed byte counts as such a character.
std::string_view skip_leading_non_alnum(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t start = i;
    if (text::is_alnum(text::next_char(text, i))) return text.substr(start);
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

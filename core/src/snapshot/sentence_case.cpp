/*
 * Recases one word by its letter count and by whether a word with letters came before it, a state
 * the caller carries in `first` from word to word.
 */
#include "snapshot/sentence_case.h"

#include <array>

#include "text/text.h"

namespace snapshot {

std::string sentence_case_word(std::string_view word, bool& first) {
  static constexpr std::array<std::string_view, 9> kSmall{"a", "of", "to", "in", "on", "the", "and", "for", "off"};
  const std::size_t letters = text::count_chars(word, text::is_alphabetic);
  std::string lower = text::to_lower(word);
  if (!first && letters >= 1 && letters <= 3) {
    for (std::string_view small : kSmall) {
      if (lower == small) return lower;
    }
    return std::string(word);
  }
  if (first) {
    std::size_t pos = 0;
    if (lower.empty()) return lower;
    text::next_char(lower, pos);
    std::string out = text::to_upper(std::string_view(lower).substr(0, pos));
    out.append(lower, pos, std::string::npos);
    // A word without letters, such as "12", leaves `first` set, so the next word still gets the
    // capital.
    if (letters > 0) first = false;
    return out;
  }
  return lower;
}

}  // namespace snapshot

/*
 * Shortens a translation to the share of the full text that is shown, counted in characters rather
 * than bytes, then trims the cut end and adds an ellipsis.
 */
#include "chat/cut_translation.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "text/text.h"

namespace chat {

namespace {

bool is_cjk(char32_t c) { return (c >= 0x3040 && c <= 0x30FF) || (c >= 0x4E00 && c <= 0x9FFF); }

bool cjk_trailing(char32_t c) {
  return c == U',' || c == U'.' || c == U'!' || c == U'?' || c == 0x3001 || c == 0x3002 || c == 0xFF01 ||
         c == 0xFF1F;
}

bool word_trailing(char32_t c) {
  return c == U',' || c == U'.' || c == U'!' || c == U'?' || c == 0x060C || c == 0x061F;
}

template <class Pred>
void drop_trailing(std::u32string& s, Pred pred) {
  while (!s.empty() && pred(s.back())) s.pop_back();
}

}  // namespace

std::string cut_translation(std::string_view translation, std::string_view shown, std::string_view full) {
  std::u32string shown_chars = text::chars(shown);
  // Trailing dots and spaces would otherwise count as shown text and lengthen the cut.
  drop_trailing(shown_chars, [](char32_t c) { return c == U' ' || c == U'.' || c == U'\u2026'; });
  const std::uint64_t b = shown_chars.size();
  // At least 1, so an empty full text cannot cause a division by zero below.
  const std::uint64_t full_len = std::max<std::uint64_t>(1, text::char_count(full));
  if (b >= full_len) return std::string(translation);

  const std::u32string tr = text::chars(translation);
  // With 10 of 40 characters shown and a translation of 60, the target is 10 * 60 / 40 = 15;
  // dividing first would give 0.
  const std::uint64_t target = b * tr.size() / full_len;
  std::u32string kept;
  if (std::any_of(tr.begin(), tr.end(), is_cjk)) {
    kept = tr.substr(0, std::max<std::uint64_t>(1, target));
    drop_trailing(kept, cjk_trailing);
  } else {
    bool first = true;
    for (std::string_view word : text::split_whitespace(translation)) {
      const std::u32string w = text::chars(word);
      if (first) {
        // Kept whole even when it exceeds the target.
        kept = w;
        first = false;
      } else if (kept.size() + 1 + w.size() <= target + 2) {
        kept += U' ';
        kept += w;
      } else {
        // Skipping ahead to a shorter word would leave a gap; at target 15, 10 kept characters
        // accept a 6-character word (17) but not 7.
        break;
      }
    }
    drop_trailing(kept, word_trailing);
  }
  return text::to_utf8(kept) + "\u2026";
}

}  // namespace chat

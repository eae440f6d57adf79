/*
 * Simplifies UTF-8 text: turns Arabic-Indic and Persian digits into ASCII ones, in a whole text or
 * in runs cut from it, and strips spaces.
 */
#include "memory/fold.h"

#include "text/text.h"

namespace memory {

namespace {

// A byte of the form 10xxxxxx continues a character, so cutting there would split it; the end of
// the text counts as a boundary.
bool on_boundary(std::string_view s, std::size_t at) {
  return at == s.size() || (at < s.size() && (static_cast<unsigned char>(s[at]) & 0xC0) != 0x80);
}

}  // namespace

std::string fold_digits(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t at = i;
    const char32_t c = text::next_char(text, i);
    // U+0663 is 3 past 0x0660 and becomes '3'.
    if (c >= 0x0660 && c <= 0x0669) {
      out.push_back(static_cast<char>('0' + (c - 0x0660)));
    } else if (c >= 0x06F0 && c <= 0x06F9) {
      out.push_back(static_cast<char>('0' + (c - 0x06F0)));
    } else {
      out.append(text.substr(at, i - at));
    }
  }
  return out;
}

std::vector<std::string> fold_number_runs(std::string_view text,
                                          const std::vector<std::pair<std::size_t, std::size_t>>& runs) {
  std::vector<std::string> out;
  out.reserve(runs.size());
  for (const auto& [start, end] : runs) {
    // Runs are byte offsets; a bad one is skipped, so the result can be shorter than `runs` and
    // its indexes need not match.
    if (start > end || end > text.size() || !on_boundary(text, start) || !on_boundary(text, end)) continue;
    out.push_back(fold_digits(text.substr(start, end - start)));
  }
  return out;
}

std::vector<std::pair<std::string, double>> spaceless_texts(const std::vector<std::string>& texts) {
  std::vector<std::pair<std::string, double>> out;
  out.reserve(texts.size());
  for (const std::string& t : texts) {
    std::string kept;
    kept.reserve(t.size());
    for (char c : t) {
      if (c != ' ') kept.push_back(c);
    }
    // The count is of the text before its spaces were removed: "a b" gives "ab" with 3.
    out.emplace_back(std::move(kept), static_cast<double>(text::char_count(t)));
  }
  return out;
}

}  // namespace memory

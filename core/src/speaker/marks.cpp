/*
 * Rewrites apostrophe and dash look-alikes as the ASCII marks and closes up the spaces around
 * them. unify_marks maps the characters, and dash_marks calls it first, so its replacements need
 * to look for just the two ASCII marks.
 */
#include "speaker/marks.h"

#include "text/text.h"

namespace speaker {

namespace {

bool is_apostrophe(char32_t c) {
  return c == U'\'' || c == U'`' || c == U'\u00B4' || c == U'\u02BC' || c == U'\u2018' || c == U'\u2019';
}

bool is_dash(char32_t c) {
  return c == U'-' || (c >= U'\u2010' && c <= U'\u2014') || c == U'\u2212' || c == U'\uFE63' || c == U'\uFF0D';
}

// Every occurrence of `from`, left to right without overlap, replaced by `to`.
std::string replace_all(std::string_view s, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(s.size());
  std::size_t at = 0;
  while (true) {
    // `from` must not be empty: an empty match would leave `at` where it was and the loop would
    // not end.
    const std::size_t hit = s.find(from, at);
    if (hit == std::string_view::npos) break;
    out.append(s.substr(at, hit - at));
    out.append(to);
    at = hit + from.size();
  }
  out.append(s.substr(at));
  return out;
}

}  // namespace

void unify_marks(std::string_view text, std::string& out) {
  out.reserve(out.size() + text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t start = i;
    const char32_t c = text::next_char(text, i);
    if (is_apostrophe(c)) {
      out.push_back('\'');
    } else if (is_dash(c)) {
      out.push_back('-');
    } else {
      out.append(text.substr(start, i - start));  // copied byte for byte, malformed bytes included
    }
  }
}

std::string dash_marks(std::string_view text) {
  std::string s;
  unify_marks(text, s);
  s = replace_all(s, " - ", "-");
  // The pass isn't repeated, so of two spaces after an apostrophe one stays.
  s = replace_all(s, "' ", "'");
  s = replace_all(s, " '", "'");
  s = replace_all(s, "- ", "-");
  s = replace_all(s, " -", "-");
  return s;
}

}  // namespace speaker

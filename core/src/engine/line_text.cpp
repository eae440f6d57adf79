/*
 * Handles single read lines: it tests one for a name at its start, rebuilds one around a
 * translated inner part, and answers a layout text from a cache, a lookup or a new request. The
 * three functions do not call one another, and what a layout text needs arrives in the caller's
 * context.
 */
#include "engine/line_text.h"

#include "ocr/speakers.h"
#include "text/text.h"

namespace engine {

namespace {

// The colon is not among these marks, so "Lucia:" loses nothing here and does not reach the
// known-name test.
bool stripped_from_name(char32_t c) {
  return c == U'\'' || c == U',' || c == U'.' || c == U';' || c == U'?' || c == U'\u2022';
}

// The key of a text without lower-case letters: each piece between blanks with its first character upper-cased and
// the rest lower-cased.
std::string capitalised_pieces(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t start = 0;
  while (true) {
    const std::size_t blank = s.find(' ', start);
    const std::string_view piece = s.substr(start, blank == std::string_view::npos ? s.npos : blank - start);
    if (!piece.empty()) {
      std::size_t first_end = 0;
      // This moves first_end past one whole character, so an accented first letter of several
      // bytes is not cut apart.
      text::next_char(piece, first_end);
      out += text::to_upper(piece.substr(0, first_end));
      out += text::to_lower(piece.substr(first_end));
    }
    if (blank == std::string_view::npos) break;
    out += ' ';
    start = blank + 1;
  }
  return out;
}

}  // namespace

bool is_name_line(std::string_view text, const SpeakerSeam& speakers) {
  if (ocr::split_leading_caps_name(text)) return true;
  if (auto tag = speakers.split_language_tag(text); tag && tag->kind == LanguageTag::Kind::Language) return true;
  const auto words = text::split_whitespace(text);
  if (words.empty()) return false;
  const std::string_view name = words.front();
  std::size_t end = name.size();
  // Marks come off from the end one at a time: "Lucia.?" goes from length 7 to 5.
  while (end > 0) {
    std::size_t prev = end;
    if (!stripped_from_name(text::prev_char(name, prev))) break;
    end = prev;
  }
  // A word made of marks alone ends at 0 and is refused before its first character is read.
  if (end == name.size() || end == 0) return false;
  const std::string_view left = name.substr(0, end);
  std::size_t pos = 0;
  const char32_t first = text::next_char(left, pos);
  const bool upper = (first >= U'A' && first <= U'Z') || (first >= 0xC0 && text::is_upper(first));
  return upper && speakers.is_known_name(left);
}

std::string find_in_line(std::string_view line, std::string_view part, std::string_view replacement) {
  // An empty part needs its own test, because rfind would find it at the end of the line and keep
  // the whole line.
  const std::size_t at = part.empty() ? std::string_view::npos : line.rfind(part);
  if (at == std::string_view::npos) return std::string(replacement);
  std::string out(line.substr(0, at));
  out += replacement;
  return out;
}

std::optional<std::string> collapse_spaces(LayoutTextContext& context, const std::string& text) {
  const bool has_lower = text::any_char(text, [](char32_t c) {
    return (c >= U'a' && c <= U'z') || (c > 0xA9 && text::is_lower(c));
  });
  const std::string key = has_lower ? text : capitalised_pieces(text);
  if (auto hit = context.cache.find(key); hit != context.cache.end()) return hit->second;
  std::optional<std::string> found = context.lookup(text);
  if (!found && key != text) found = context.lookup(key);
  if (found) return found;
  // The key is requested instead of the text, so "PRESS START" and "Press Start" ask for the same
  // translation.
  context.request(key);
  context.pending = true;
  return std::nullopt;
}

}  // namespace engine

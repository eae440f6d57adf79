/*
 * Classifies a chat line by stripping stray marks from its front and full stops from its end, then
 * trying whole phrases before name endings. A line that fits neither gives the default result,
 * kind none with an empty name.
 */
#include "phone_read/system_lines.h"

#include <array>

#include "text/text.h"

namespace phone_read {

namespace {

bool leading_junk(char32_t c) {
  return c == U' ' || c == U'&' || c == U'(' || c == U')' || c == U'@' || c == U'\u2022';
}

// min_len equals the suffix's length in bytes, leading space included.
struct NamedEnding {
  std::size_t min_len;
  std::string_view suffix;
};

constexpr std::array<std::string_view, 8> kFixed = {
    "new message",
    "new messages",
    "message encrypted",
    "messages encrypted",
    "you were added to the group",
    "you were added to the group chat",
    "you have been added to the group",
    "you have been added to the group chat",
};

constexpr std::array<NamedEnding, 5> kNamed = {{
    {21, " started a group chat"},
    {28, " was added to the group chat"},
    {23, " was added to the group"},
    {20, " left the group chat"},
    {15, " left the group"},
}};

}  // namespace

SystemLine system_line_kind(std::string_view text) {
  std::string_view s = text::trim(text);
  while (!s.empty()) {
    std::size_t next = 0;
    if (!leading_junk(text::next_char(s, next))) break;
    s.remove_prefix(next);
  }
  s = text::trim(s);
  while (!s.empty() && s.back() == '.') s.remove_suffix(1);

  // Only the fixed phrases ignore case; the endings below are matched against the text as written.
  const std::string low = text::to_lower(s);
  for (std::string_view f : kFixed) {
    if (low == f) return {SystemLine::Kind::fixed, {}};
  }
  for (const NamedEnding& e : kNamed) {
    if (s.size() < e.min_len || !s.ends_with(e.suffix)) continue;
    const std::string_view name = text::trim(s.substr(0, s.size() - e.suffix.size()));
    // "Anna left the group" leaves "Anna"; a remainder of four or more words is taken as ordinary
    // chat.
    if (name.empty() || text::split_whitespace(name).size() >= 4) return {};
    return {SystemLine::Kind::named, std::string(name)};
  }
  return {};
}

}  // namespace phone_read

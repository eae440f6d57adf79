/*
 * Picks a label colour from four sources in turn: an exact entry in a fixed table, a near entry in
 * that table, the caller's colour, then a palette entry hashed from the name. The name is trimmed
 * and upper-cased once for both the table and the hash, and no state is kept, so a name gets the
 * same fallback colour on each call.
 */
#include "speaker/colour.h"

#include <array>
#include <cstdint>
#include <utility>

#include "text/text.h"

namespace speaker {

namespace {

constexpr std::array<std::pair<std::u32string_view, std::string_view>, 4> kNameColours = {{
    {U"JASON", "#ffd25a"},
    {U"LUCIA", "#ff5c5c"},
    {U"BRIAN", "#ff7eb6"},
    {U"CAL", "#7ce38b"},
}};

constexpr std::array<std::string_view, 8> kNameColourPalette = {
    "#ffa94d", "#6fc3ff", "#c792ea", "#4dd0e1", "#d4e157", "#ffb38a", "#b39ddb", "#4db6ac",
};

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

std::string name_colour(std::string_view name, std::string_view colour) {
  const std::u32string u = text::chars(text::to_upper(text::trim(name)));
  for (const auto& [fixed, c] : kNameColours) {
    if (u == fixed) return std::string(c);
  }
  // Shorter names must match exactly, since one edit is a large part of them. «JAS0N» is one edit
  // from JASON and takes its colour.
  if (u.size() >= 4) {
    for (const auto& [fixed, c] : kNameColours) {
      const std::size_t apart = u.size() > fixed.size() ? u.size() - fixed.size() : fixed.size() - u.size();
      if (apart > 1) continue;
      if (text::levenshtein(u, fixed, 1) <= 1) return std::string(c);
    }
  }
  if (!colour.empty() && !equals_ignoring_ascii_case(colour, kDefaultLabelColour)) return std::string(colour);
  // Unsigned arithmetic wraps at 32 bits. For «AB» the hash is 65 * 31 + 66 = 2081, and 2081 % 8 =
  // 1 picks the second palette entry.
  std::uint32_t h = 0;
  for (const char32_t c : u) {
    if (c > 0xFFFF) {  // a surrogate pair in UTF-16
      const std::uint32_t v = static_cast<std::uint32_t>(c) - 0x10000;
      h = h * 31 + (0xD800 + (v >> 10));
      h = h * 31 + (0xDC00 + (v & 0x3FF));
    } else {
      h = h * 31 + static_cast<std::uint32_t>(c);
    }
  }
  return std::string(kNameColourPalette[h % 8]);
}

}  // namespace speaker

#include <algorithm>
#include <string_view>

#include "screens/layout.h"
#include "text/utf8.h"

namespace screens {
namespace {

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// True when the text holds nothing but Unicode white space, i.e. it is empty once trimmed at both ends.
// A malformed UTF-8 sequence counts as a visible character.
bool blank_text(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const text::Utf8Char d = text::decode_utf8(s, i);
    if (!d.valid || !is_unicode_space(d.c)) return false;
    i += d.len;
  }
  return true;
}

}  // namespace

bool layout_is_blank(const ScreenLayout& layout) {
  if (!(layout.title.w <= 0.0)) return false;  // a NaN width shows something
  if (!blank_text(layout.title_en) || !blank_text(layout.title_ar) || !blank_text(layout.reason_en)) return false;
  if (!layout.buttons.empty() || !layout.labels.empty()) return false;
  if (!std::all_of(layout.menu.begin(), layout.menu.end(), [](const MenuText& m) { return m.private_; })) {
    return false;
  }
  const bool cards_empty = std::all_of(layout.cards.begin(), layout.cards.end(), [](const Card& c) {
    return blank_text(c.title_en) && blank_text(c.text_en) && blank_text(c.head_en) && c.rows.empty();
  });
  if (!cards_empty) return false;
  return !layout.player || layout.player->en.empty();
}

}  // namespace screens

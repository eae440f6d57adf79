#include <algorithm>
#include <string_view>

#include "screens/layout.h"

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
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    char32_t c = 0;
    std::size_t len = 0;
    if (b0 < 0x80) {
      c = b0;
      len = 1;
    } else if (b0 >= 0xC2 && b0 <= 0xDF) {
      c = b0 & 0x1F;
      len = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      c = b0 & 0x0F;
      len = 3;
    } else {
      // Four-byte sequences hold no white space; anything else is malformed. Either way: visible.
      return false;
    }
    if (i + len > s.size()) return false;
    for (std::size_t k = 1; k < len; ++k) {
      const auto b = static_cast<unsigned char>(s[i + k]);
      if ((b & 0xC0) != 0x80) return false;
      c = (c << 6) | (b & 0x3F);
    }
    if (len == 3 && c < 0x800) return false;  // overlong form
    if (!is_unicode_space(c)) return false;
    i += len;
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

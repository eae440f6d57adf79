/*
 * Bounds a layout in place: lists are cut to fixed lengths, unsuitable pictures, names and colours
 * are emptied or dropped, and numbers are brought into range. Lists are shortened before their
 * entries' rectangles are clamped, so no clamping is spent on dropped entries.
 */
#include "screens/limits.h"

#include <algorithm>
#include <cmath>

#include "text/text.h"

namespace screens {

namespace {

constexpr std::string_view kPngPrefix = "data:image/png;base64,";

// Keeps the first n entries and never lengthens a shorter list.
template <class T>
void cut(std::vector<T>& list, std::size_t n) {
  if (list.size() > n) list.resize(n);
}

// Accepts only the six-digit form: "#1a2B3c" passes, "#fff" fails on length.
bool is_hex_colour(std::string_view s) {
  if (s.size() != 7 || s[0] != '#') return false;
  return std::all_of(s.begin() + 1, s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  });
}

double clamp_value(double v) {
  // Tested first because clamping would let NaN through and turn infinity into 2. Finite values
  // stop at the ends: 3.5 gives 2, -4 gives -1.
  if (!std::isfinite(v)) return 0;
  return std::clamp(v, -1.0, 2.0);
}

void clamp_rect(Rect& r) {
  r.x = clamp_value(r.x);
  r.y = clamp_value(r.y);
  r.w = clamp_value(r.w);
  r.h = clamp_value(r.h);
}

void clamp_rect(std::optional<Rect>& r) {
  if (r) clamp_rect(*r);
}

void finite_or_zero(double& v) {
  if (!std::isfinite(v)) v = 0;
}

void empty_unless_png(std::string& s) {
  if (!is_png_data_url(s)) s.clear();
}

}  // namespace

bool is_png_data_url(std::string_view s) {
  // The size limit counts the prefix too, and what follows the prefix is not examined.
  return s.size() >= kPngPrefix.size() && s.size() <= kMaxPictureBytes && s.substr(0, kPngPrefix.size()) == kPngPrefix;
}

void keep_png_urls(std::vector<std::string>& urls) {
  std::erase_if(urls, [](const std::string& s) { return !is_png_data_url(s); });
}

void limit_layout(ScreenLayout& layout) {
  cut(layout.menu, 300);
  for (auto& m : layout.menu) {
    // Filtering comes before cutting so that rejected entries take up no places: of 10 icons with
    // 3 rejected, 7 stay.
    keep_png_urls(m.icons);
    cut(m.icons, 8);
    // Counts characters, not bytes; a longer name is emptied, not shortened.
    if (text::char_count(m.name) > 40) m.name.clear();
    if (!is_hex_colour(m.name_fg)) m.name_fg.clear();
  }
  cut(layout.labels, 48);
  cut(layout.cards, 8);
  for (auto& c : layout.cards) {
    empty_unless_png(c.pic);
    cut(c.sub, 8);
    cut(c.rows, 16);
    for (auto& line : c.sub) empty_unless_png(line.icon);
    for (auto& row : c.rows) {
      keep_png_urls(row.value_icons);
      cut(row.value_icons, 8);
    }
  }
  cut(layout.buttons, 16);
  for (auto& b : layout.buttons) {
    if (b.icon && b.icon->size() > kMaxPictureBytes) b.icon.reset();
    std::erase_if(b.more_icons, [](const std::string& s) { return s.size() > kMaxPictureBytes; });
    cut(b.more_icons, 4);
  }
  if (layout.player) {
    cut(layout.player->en, 8);
    cut(layout.player->ar, 8);
  }

  clamp_rect(layout.title);
  clamp_rect(layout.reason);
  clamp_rect(layout.buttons_row);
  clamp_rect(layout.content_rect);
  clamp_rect(layout.buttons_rect);
  for (auto& b : layout.buttons) {
    clamp_rect(b.text_rect);
    clamp_rect(b.icon_rect);
  }
  for (auto& l : layout.labels) clamp_rect(l.rect);
  for (auto& c : layout.cards) clamp_rect(c.rect);
  for (auto& m : layout.menu) {
    clamp_rect(m.rect);
    finite_or_zero(m.line_h);
    finite_or_zero(m.size);
  }
  if (layout.player) clamp_rect(layout.player->rect);
  finite_or_zero(layout.reason_line_h);
}

}  // namespace screens

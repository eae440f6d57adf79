/*
 * Turns a help box reading into a JSON value and translates help lines that begin with icon marks.
 * help_view() divides pixel positions by the frame's size and cuts the icons out of the pixels, so
 * it needs the frame the reading was made from. translate_icon_line() sets the leading marks
 * aside, hands the rest of the line to the caller's translator and joins both again, with
 * replace_all() giving the marks their old numbers back.
 */
#include "helpbox/view.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "config/routines.h"
#include "game_icons/picture_codec.h"
#include "phone/cut_image.h"
#include "text/text.h"

namespace helpbox {

namespace {

bool is_mark(std::string_view word) { return word.size() > 2 && word.starts_with("\u27E6"); }

// One pass from left to right, so inserted text is not searched again. `from` must not be empty,
// because the search moves on by its length.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  std::size_t at = 0;
  for (std::size_t hit; (hit = text.find(from, at)) != std::string_view::npos; at = hit + from.size()) {
    out.append(text, at, hit - at);
    out.append(to);
  }
  out.append(text, at);
  return out;
}

}  // namespace

json::Value help_view(const HelpBoxRead& read, const Frame& frame, std::string_view ar) {
  const double W = frame.width, H = frame.height;
  json::Value rect = json::Value::array();
  for (double v : {read.rect.x / W, read.rect.y / H, read.rect.w / W, read.rect.h / H}) rect.push_back(v);
  char fg[8];
  std::snprintf(fg, sizeof fg, "#%02x%02x%02x", read.fg[0], read.fg[1], read.fg[2]);
  json::Value icons = json::Value::array();
  for (const PxRect& r : read.icons) {
    // The sums are made in 64 bits so that they cannot wrap. In a frame 1920 wide, an icon at x
    // 1918 with w 30 ends at 1920, short of 1918 + 4, and is skipped.
    const std::uint64_t x1 = std::min<std::uint64_t>(std::uint64_t{r.x} + r.w, frame.width);
    const std::uint64_t y1 = std::min<std::uint64_t>(std::uint64_t{r.y} + r.h, frame.height);
    if (x1 < std::uint64_t{r.x} + 4 || y1 < std::uint64_t{r.y} + 4) continue;
    auto png = phone::cut_phone_image(frame.rgba, frame.width, frame.height, 0, 0, r.x, r.y, r.w, r.h, 40);
    if (png) icons.push_back(game_icons::png_data_url(*png));
  }
  json::Value view = json::Value::object();
  view["rect"] = std::move(rect);
  view["ar"] = std::string(ar);
  view["fg"] = std::string(fg);
  view["pitch"] = read.pitch / H;
  view["icons"] = std::move(icons);
  return view;
}

std::string replace_pair(std::string_view text, std::string_view pattern, char replacement) {
  return replace_all(text, pattern, std::string_view(&replacement, 1));
}

std::optional<std::string> translate_icon_line(std::string_view line, const MenuTranslation& translate) {
  const std::vector<std::string_view> words = text::split_whitespace(line);
  std::size_t lead_end = 0;
  while (lead_end < words.size() && is_mark(words[lead_end])) ++lead_end;

  // The rest, its marks renumbered from 1; numbers[k - 1] is mark k's number in the box.
  std::vector<std::uint64_t> numbers;
  std::string key;
  // A mark whose number cannot be read is copied like a plain word and uses up no number.
  for (std::size_t i = lead_end; i < words.size(); ++i) {
    if (!key.empty()) key.push_back(' ');
    const auto n = is_mark(words[i]) ? config::bracket_number(words[i]) : std::nullopt;
    if (n) {
      numbers.push_back(*n);
      key += "\u27E6" + std::to_string(numbers.size()) + "\u27E7";
    } else {
      key.append(words[i]);
    }
  }
  // For "⟦2⟧ Press ⟦5⟧" the key is "Press ⟦1⟧" and numbers holds 5: a {1} in the answer becomes
  // {#5}, then {5}, and the lead is {2}.
  std::optional<std::string> t = translate(key, numbers.size());
  if (!t) return std::nullopt;
  // Through "{#n}" first, so that no replacement catches another's result.
  for (std::size_t k = 1; k <= numbers.size(); ++k) {
    *t = replace_all(*t, "{" + std::to_string(k) + "}", "{#" + std::to_string(numbers[k - 1]) + "}");
  }
  *t = replace_pair(*t, "{#", '{');

  std::string lead;
  for (std::size_t i = 0; i < lead_end; ++i) {
    const auto n = config::bracket_number(words[i]);
    if (!n) continue;
    if (!lead.empty()) lead.push_back(' ');
    lead += "{" + std::to_string(*n) + "}";
  }
  return lead + " " + *t;
}

}  // namespace helpbox

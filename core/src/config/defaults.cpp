/*
 * Builds the default records and the built-in game's data from constants, and checks or tidies
 * single values. Areas are put together by make_area from a text style and a Geometry;
 * builtin_profile collects three of them, and default_config copies its areas and page options
 * from that profile. The lite areas stay outside the profile until merge_lite_areas adds them to a
 * list. The value checks report a refusal through their result, as an empty optional, an empty
 * string or false.
 */
#include "config/defaults.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "config/text.h"

namespace config {

Style default_style() { return Style{}; }

ProfileOpts default_profile_opts() { return ProfileOpts{}; }

Area default_area() { return Area{}; }

Style subtitle_text_style() {
  Style s = default_style();
  s.font_family = "Noto Sans Arabic Medium";
  s.bold = false;
  s.outline_width = 0.0;
  s.shadow = true;
  return s;
}

// Starts from the subtitle style, so a change of font there also reaches the subtitle and
// instruction areas, which use this one.
Style outlined_text_style() {
  Style s = subtitle_text_style();
  s.outline_color = "#000000";
  s.outline_width = 1.2;
  s.shadow = false;
  return s;
}

namespace {

// Filled by position in the area functions, so the order of the fields must not change. Positions
// and sizes are fractions of the frame: y 0.8 with h 0.118 ends at 0.918.
struct Geometry {
  double x, y, w, h;
  double font_scale;
  double out_x, out_y, out_w, out_h;
};

// The first eight parameters are all strings, so two swapped arguments still compile. Fields not
// set here keep the defaults of Area, and callers add flags such as needs_box afterwards.
Area make_area(std::string id, std::string name, std::string placement, std::string font_family,
               std::string text_pos, std::string background, std::string out_valign, std::string out_halign,
               Style style, const Geometry& g) {
  Area a = default_area();
  a.id = std::move(id);
  a.name = std::move(name);
  a.placement = std::move(placement);
  a.font_family = std::move(font_family);
  a.text_pos = std::move(text_pos);
  a.background = std::move(background);
  a.out_valign = std::move(out_valign);
  a.out_halign = std::move(out_halign);
  a.style = std::move(style);
  a.x = g.x;
  a.y = g.y;
  a.w = g.w;
  a.h = g.h;
  a.font_scale = g.font_scale;
  a.out_x = g.out_x;
  a.out_y = g.out_y;
  a.out_w = g.out_w;
  a.out_h = g.out_h;
  return a;
}

Area subtitles_area() {
  Area a = make_area("subtitles", "Subtitles", "custom", "Noto Sans Arabic Medium", "bottom-center", "none",
                     "bottom", "center", outlined_text_style(),
                     {0.1, 0.8, 0.8, 0.118, 1.04, 0.1, 0.585, 0.8, 0.2});
  a.centered_only = true;
  return a;
}

Area instructions_area() {
  Style s = outlined_text_style();
  s.bold = true;
  Area a = make_area("instructions", "Instructions (bottom)", "custom", "Tajawal", "", "none", "bottom", "center",
                     std::move(s), {0.2, 0.935, 0.6, 0.06, 0.92, 0.1, 0.765, 0.8, 0.05});
  a.centered_only = true;
  return a;
}

}  // namespace

Area builtin_help_area() {
  Area a = make_area("help", "Help box", "under_text", "Tajawal", "top-left", "game", "bottom", "center",
                     subtitle_text_style(), {0.01, 0.18, 0.3, 0.3, 1.16, 0.1, 0.6, 0.8, 0.15});
  a.needs_box = true;
  // ensure_help_area tests this flag; without it, the call after an insertion would report one
  // more change.
  a.unlisted = true;
  return a;
}

std::vector<Area> lite_areas() {
  std::vector<Area> out;
  // The names are Persian; the first and the last hold a zero-width non-joiner inside the word for messages.
  Area phone = make_area("phone", "پیام\u200cهای گوشی (پیامک)", "custom", "Tajawal", "top-right", "game", "top",
                         "right", subtitle_text_style(), {0.34, 0.14, 0.46, 0.74, 0.95, 0.01, 0.1, 0.31, 0.78});
  phone.bubbles = true;
  out.push_back(std::move(phone));
  Area mission = make_area("mission_card", "کارت مأموریت (نقشه و دوربین)", "above", "Tajawal", "bottom-left", "game",
                           "bottom", "center", subtitle_text_style(),
                           {0.53, 0.4, 0.29, 0.2, 0.95, 0.1, 0.6, 0.8, 0.15});
  mission.needs_box = true;
  out.push_back(std::move(mission));
  Area car = make_area("car_card", "کارت ماشین (پایین راست)", "left", "Tajawal", "top-right", "game", "bottom",
                       "center", subtitle_text_style(), {0.74, 0.52, 0.255, 0.43, 0.92, 0.1, 0.6, 0.8, 0.15});
  car.needs_box = true;
  out.push_back(std::move(car));
  Area notices = make_area("notices", "خبر پیام\u200cها (پایین راست)", "above", "Tajawal", "bottom-right", "game",
                           "bottom", "center", subtitle_text_style(),
                           {0.775, 0.78, 0.22, 0.205, 0.92, 0.1, 0.6, 0.8, 0.15});
  notices.needs_box = true;
  out.push_back(std::move(notices));
  return out;
}

// Brings the list up to date with lite_areas and drops "phone_car". An area already present keeps
// its place and its `enabled` switch, but everything else in it is overwritten, including a
// changed position. Running it again gives the same list.
void merge_lite_areas(std::vector<Area>& areas) {
  std::erase_if(areas, [](const Area& a) { return a.id == "phone_car"; });
  for (Area& extra : lite_areas()) {
    auto it = std::find_if(areas.begin(), areas.end(), [&](const Area& a) { return a.id == extra.id; });
    if (it != areas.end()) {
      // Must be read before the assignment below overwrites the whole area.
      const bool enabled = it->enabled;
      *it = std::move(extra);
      it->enabled = enabled;
    } else {
      areas.push_back(std::move(extra));
    }
  }
}

std::optional<Profile> builtin_profile(std::string_view game_id) {
  if (game_id != kBuiltinGame) return std::nullopt;
  Profile p;
  p.id = std::string(kBuiltinGame);
  p.name = "Grand Theft Auto VI";
  p.game = std::string(kBuiltinGame);
  // The help area follows the subtitles, the same place where ensure_help_area inserts it.
  p.areas.push_back(subtitles_area());
  p.areas.push_back(builtin_help_area());
  p.areas.push_back(instructions_area());
  p.style = default_style();
  p.pages = default_profile_opts();
  p.timing = Timing{};
  return p;
}

Profile builtin_game_profile() {
  auto p = builtin_profile(kBuiltinGame);
  if (!p) {
    std::fputs("built-in\n", stderr);
    std::abort();
  }
  return std::move(*p);
}

// Turns each table row into one group, in table order. An unknown game gives an empty list.
std::vector<PageGroup> builtin_page_groups(std::string_view game_id) {
  if (game_id != kBuiltinGame) return {};
  struct Row {
    const char* id;
    const char* group;
    bool is_area;   // the one list entry is an area (else a page)
    bool is_setting;  // switched by the settings key of the same name
  };
  static constexpr Row rows[] = {
      {"phone_text", "phone", false, true},
      {"phone_bubble", "phone", false, true},
      {"pause_home", "menus", false, false},
      {"pause_map", "menus", false, false},
      {"pause_map_index", "menus", false, false},
      {"pause_map_box", "menus", false, false},
      {"pause_map_buttons", "menus", false, false},
      {"pause_brief", "menus", false, false},
      {"pause_jason_lucia", "menus", false, false},
      {"pause_progress", "menus", false, false},
      {"pause_help", "menus", false, false},
      {"pause_settings", "menus", false, false},
      {"pause_tabs", "menus", false, false},
      {"help", "notices", true, false},
      {"instructions", "notices", true, false},
      {"game_notices", "notices", false, false},
      {"buttons", "notices", false, false},
      {"wasted", "screens", false, false},
      {"mission_failed", "screens", false, false},
      {"weapon_wheel", "screens", false, false},
      {"photo_mode", "screens", false, false},
      {"place_lookup", "screens", false, false},
  };
  std::vector<PageGroup> out;
  out.reserve(std::size(rows));
  for (const Row& r : rows) {
    PageGroup g;
    g.id = r.id;
    g.group = r.group;
    // Each group gets exactly one of the three: "phone_text" sets `setting` and leaves both lists
    // empty, while "help" goes into `areas`. A row with both flags would count as a setting.
    if (r.is_setting) {
      g.setting = r.id;
    } else if (r.is_area) {
      g.areas.push_back(r.id);
    } else {
      g.pages.push_back(r.id);
    }
    out.push_back(std::move(g));
  }
  return out;
}

// Moves only the output box, to the band from 0.53 to 0.73; the source box x, y, w and h stays.
void place_area_bottom(Area& a) {
  a.placement = "custom";
  a.out_x = 0.1;
  a.out_y = 0.53;
  a.out_w = 0.8;
  a.out_h = 0.2;
  a.out_valign = "bottom";
  a.out_halign = "center";
}

std::optional<BoxAnchor> area_box(const Area& a) {
  if (a.box_anchor) return a.box_anchor;
  // The fixed box needs both the id and needs_box, so a help area with that flag cleared has no
  // anchor.
  if (a.needs_box && a.id == "help") return BoxAnchor{1.0 / 60.0, 4.0 / 15.0, 0.232};
  return std::nullopt;
}

// The bottom edge stays put, unless it lies outside the frame, and the top moves up. The help area
// (y 0.18, h 0.3) has its bottom at 0.48 and becomes y 0.02, h 0.46. With a bottom at 0.3 the top
// stops at 0, giving h 0.3. An area that is already taller keeps its top.
Area stretch_area_up(const Area& area, bool on) {
  Area out = area;
  if (!on) return out;
  const double bottom = std::clamp(area.y + area.h, 0.0, 1.0);
  const double top = std::max(bottom - 0.46, 0.0);
  out.y = std::min(area.y, top);
  out.h = bottom - out.y;
  return out;
}

// An empty result means either an unusable crop or one that covers practically the whole frame.
std::optional<CropRect> valid_crop(const CropRect& c) {
  // NaN must be refused first: its comparisons are false, so it would pass the size tests below.
  if (!std::isfinite(c.x) || !std::isfinite(c.y) || !std::isfinite(c.w) || !std::isfinite(c.h)) return std::nullopt;
  // The cap leaves room for the smallest width: x 0.98 with w 0.5 becomes x 0.95, w 0.05. A
  // negative x moves to 0 without shortening w.
  const double x = std::clamp(c.x, 0.0, 0.95);
  const double w = std::min(c.w, 1.0 - x);
  if (w < 0.05) return std::nullopt;
  const double y = std::clamp(c.y, 0.0, 0.95);
  const double h = std::min(c.h, 1.0 - y);
  if (h < 0.05) return std::nullopt;
  if (x < 0.002 && y < 0.002 && w > 0.996 && h > 0.996) return std::nullopt;
  return CropRect{x, y, w, h};
}

// One forbidden character refuses the whole name instead of being cut out. Blank input gives the
// same empty result.
std::string css_safe_name(std::string_view text) {
  const std::string_view t = text::trim(text);
  if (t.empty()) return {};
  const auto chars = text::decode(t);
  // Counts decoded characters, not bytes, so 64 two-byte letters still pass.
  if (chars.size() > 64) return {};
  for (const auto& ch : chars) {
    const char32_t c = ch.cp;
    if (c == 0xFFFFFFFF) return {};  // not UTF-8: not safe to write into a style sheet
    if (text::is_control(c) || text::is_bidi_control(c)) return {};
    // These could end a quoted string, a declaration, a block or a style element.
    switch (c) {
      case U'"':
      case U'\\':
      case U';':
      case U'{':
      case U'}':
      case U'<':
      case U'>':
        return {};
      default:
        break;
    }
  }
  return std::string(t);
}

// Unlike css_safe_name, this drops unwanted characters and keeps the rest. Bytes that do not
// decode are kept unchanged.
std::string clean_text(std::string_view text, std::size_t max_chars) {
  std::string kept;
  kept.reserve(text.size());
  std::size_t count = 0;
  for (const auto& ch : text::decode(text)) {
    if (ch.cp != 0xFFFFFFFF && (text::is_control(ch.cp) || text::is_bidi_control(ch.cp))) continue;
    // Dropped characters do not use up the limit.
    if (count == max_chars) break;
    kept.append(ch.bytes);
    ++count;
  }
  // Trimming follows the cut, so outer spaces count: two spaces and "abc" with a limit of 3 give
  // "a".
  return std::string(text::trim(kept));
}

// Needs exactly six digits after the "#", so "#fff" is refused.
bool is_hex_colour(std::string_view t) {
  if (t.size() != 7 || t[0] != '#') return false;
  for (std::size_t i = 1; i < 7; ++i) {
    const char c = t[i];
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

Config default_config() {
  Config c;
  Shown shown;
  shown.pages.emplace("translation_cover", true);
  c.shown.emplace(std::string(kBuiltinGame), std::move(shown));
  c.builtins.push_back(builtin_game_profile());
  c.profile_opts = builtin_game_profile().pages;
  c.areas = builtin_game_profile().areas;
  c.style = default_style();
  // Set to false, not left unset: load compares the timings with the defaults only when this is
  // unset.
  c.timing_custom = false;
  // Left unset so that load fills it from phone_text.
  c.phone_bubble.reset();
  return c;
}

Config clone_settings(const Config& c) { return c; }
Config clone_config_in_core(const Config& c) { return c; }
Profile clone_profile(const Profile& p) { return p; }
TesmirLook clone_tesmir_look(const TesmirLook& l) { return l; }

}  // namespace config

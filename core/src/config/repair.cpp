/*
 * Forces the values of a profile, an area or a style into permitted ranges and word sets, in
 * place. normalize_profile first drops areas with a bad or repeated id, then runs normalize_area
 * on those left; both hand their styles to normalize_style. The helpers in the unnamed namespace
 * decide whether a value stays, is bounded or is replaced.
 */
#include "config/repair.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <string_view>

#include "config/defaults.h"

namespace config {

namespace {

// The finite test must come first: std::clamp compares with <, so a NaN would pass through it
// unchanged. With 10 to 96, a size of 200 becomes 96, while an infinity takes the fallback instead
// of a bound.
double clamp_or(double v, double lo, double hi, double fallback) {
  if (!std::isfinite(v)) return fallback;
  return std::clamp(v, lo, hi);
}

bool is_area_id(std::string_view s) {
  if (s.empty() || s.size() > 32) return false;
  return std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

// Unlike an area id, an empty word passes, and upper-case letters do not.
bool is_placement_word(std::string_view s) {
  if (s.size() > 32) return false;
  return std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

bool is_switch_key(std::string_view s) {
  if (s.empty() || s.size() > 32) return false;
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; });
}

void keep_word(std::string& s) {
  if (!is_placement_word(s)) s.clear();
}

std::string safe_font_or(std::string_view name, std::string_view fallback) {
  std::string s = css_safe_name(name);
  return s.empty() ? std::string(fallback) : s;
}

// 0 means "not set" and must survive, so it skips the lower bound: with 16 to 1000, 0 stays 0 but
// 5 becomes 16.
std::uint64_t clamp_set_ms(std::uint64_t v, std::uint64_t lo, std::uint64_t hi) {
  return v == 0 ? 0 : std::clamp(v, lo, hi);
}

}  // namespace

void normalize_style(Style& s) {
  const Style d = default_style();
  s.font_family = safe_font_or(s.font_family, d.font_family);
  if (!is_hex_colour(s.text_color)) s.text_color = d.text_color;
  if (!is_hex_colour(s.bg_color)) s.bg_color = d.bg_color;
  if (!is_hex_colour(s.outline_color)) s.outline_color = d.outline_color;
  s.font_size = clamp_or(s.font_size, 10.0, 96.0, d.font_size);
  s.line_height = clamp_or(s.line_height, 1.0, 2.2, d.line_height);
  s.bg_opacity = clamp_or(s.bg_opacity, 0.0, 1.0, d.bg_opacity);
  s.padding = clamp_or(s.padding, 0.0, 30.0, d.padding);
  s.radius = clamp_or(s.radius, 0.0, 30.0, d.radius);
  s.outline_width = clamp_or(s.outline_width, 0.0, 6.0, d.outline_width);
}

void normalize_area(Area& a) {
  a.name = clean_text(a.name, 60);
  // normalize_profile has checked the id by this point, so the name it supplies there is never
  // empty.
  if (a.name.empty()) a.name = a.id;
  for (double* v : {&a.x, &a.y, &a.out_x, &a.out_y}) *v = clamp_or(*v, 0.0, 1.0, 0.0);
  // The lower bound keeps a rectangle from collapsing: a width of 0 becomes 0.005, and a NaN
  // becomes 0.1.
  for (double* v : {&a.w, &a.h, &a.out_w, &a.out_h}) *v = clamp_or(*v, 0.005, 1.0, 0.1);
  a.font_scale = clamp_or(a.font_scale, 0.3, 3.0, default_area().font_scale);
  // No fallback here, unlike in a style: an area's font may stay empty.
  a.font_family = css_safe_name(a.font_family);
  keep_word(a.placement);
  keep_word(a.text_pos);
  keep_word(a.background);
  keep_word(a.out_valign);
  keep_word(a.out_halign);
  if (a.placement.empty()) a.placement = default_area().placement;
  if (a.style) normalize_style(*a.style);
}

void normalize_profile(Profile& p) {
  p.name = clean_text(p.name, 60);
  std::set<std::string, std::less<>> seen;
  // The first area with an id stays and later ones go. Ids are compared with case, so "Map" and
  // "map" both stay.
  std::erase_if(p.areas, [&](const Area& a) {
    if (!is_area_id(a.id)) return true;
    return !seen.insert(a.id).second;
  });
  for (Area& a : p.areas) normalize_area(a);
  normalize_style(p.style);
  const ProfileOpts d = default_profile_opts();
  p.pages.title_font = safe_font_or(p.pages.title_font, d.title_font);
  p.pages.text_font = safe_font_or(p.pages.text_font, d.text_font);
  std::erase_if(p.pages.more, [](const auto& kv) { return !is_switch_key(kv.first); });
  p.timing.interval_ms = clamp_set_ms(p.timing.interval_ms, 16, 1000);
  // No lower bound is needed to keep 0 as "not set"; small values such as 5 also stay.
  p.timing.stable_ms = std::min<std::uint64_t>(p.timing.stable_ms, 1500);
  p.timing.clear_after_ms = clamp_set_ms(p.timing.clear_after_ms, 50, 3000);
}

}  // namespace config

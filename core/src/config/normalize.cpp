/*
 * Rewrites a settings record in place through six passes that share nothing but the record itself.
 * The first passes clean stored values and the profile lists, the middle one flips area switches
 * once, and the last two build the working copies that the rest of the program reads. Those copies
 * (areas, style, profile_opts, fx_defaults, fx_view) are rebuilt from scratch on each run, so a
 * change made only to them is lost. A lasting change belongs in a profile, in shown, in area_fx or
 * in tesmir_look.
 */
#include "config/normalize.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "config/access.h"
#include "config/defaults.h"
#include "config/repair.h"
#include "config/text.h"

namespace config {

namespace {

// Callers name T explicitly, as in one_of<std::uint32_t>: with plain literals the list would
// deduce int, which conflicts with an unsigned field and does not compile.
template <class T>
bool one_of(const T& v, std::initializer_list<T> set) {
  return std::find(set.begin(), set.end(), v) != set.end();
}

bool has_id(const std::vector<Profile>& list, std::string_view id) {
  return std::any_of(list.begin(), list.end(), [&](const Profile& p) { return p.id == id; });
}

// The pointer goes into the list itself, so it holds only until the list is changed.
const Profile* first_with_id(const std::vector<Profile>& list, std::string_view id) {
  for (const Profile& p : list) {
    if (p.id == id) return &p;
  }
  return nullptr;
}

// Keeps the first entry of each id, in order.
void drop_repeated_ids(std::vector<Profile>& list) {
  // The set is captured by reference, so copies that the algorithm makes of the predicate still
  // share one record of the ids met.
  std::set<std::string, std::less<>> seen;
  std::erase_if(list, [&](const Profile& p) { return !seen.insert(p.id).second; });
}

// ---- Steps 1 to 11: values and ranges ----
void normalize_values(Config& c) {
  // An unset timing_custom counts as not custom, so the preset timings overwrite whatever was
  // stored.
  if (c.timing_custom != true) {
    c.interval_ms = c.low_end_pc ? 200 : 16;
    c.stable_ms = 80;
    c.clear_after_ms = 300;
  }
  if (c.low_end_pc) {
    // A capture rate above 30 drops to 12, not to 30: 60 becomes 12, while 24 stays 24. The
    // preview rate is simply capped at 30.
    if (c.capture_fps > 30) c.capture_fps = 12;
    if (c.preview_fps > 30) c.preview_fps = 30;
  }
  std::erase_if(c.readers, [](const auto& kv) { return kv.second != "system" && kv.second != "paddle"; });
  if (c.stream_decoder != "software" && c.stream_decoder != "hardware") c.stream_decoder = "hardware";
  if (c.stream_codec != "h264" && c.stream_codec != "h265") c.stream_codec = "h264";
  if (!one_of<std::uint32_t>(c.stream_fps, {30, 60})) c.stream_fps = 30;
  if (!one_of<std::uint32_t>(c.stream_read_fps, {0, 12, 20, 30})) c.stream_read_fps = 0;
  if (!one_of<std::uint32_t>(c.stream_bitrate_kbps, {0, 5000, 8000, 10000, 15000, 20000})) c.stream_bitrate_kbps = 0;
  // The fallback 0 is not in the list but maps to itself, so it survives the next run. The value 1
  // is accepted for xbox_resolution below but becomes 0 here.
  if (!one_of<std::uint32_t>(c.ps5_resolution, {720, 1080})) c.ps5_resolution = 0;
  if (!one_of<std::uint32_t>(c.xbox_resolution, {1, 720, 1080})) c.xbox_resolution = 0;
  if (c.source_crop) c.source_crop = valid_crop(*c.source_crop);
  if (c.overlay_crop) c.overlay_crop = valid_crop(*c.overlay_crop);
}

// ---- Steps 12 to 19: built-in profiles ----
void normalize_builtins(Config& c) {
  // The order matters: the built-in game is added first, then ids without a profile leave
  // server_games, then profiles not listed there leave builtins. With server_games {x, y} and
  // builtins {x, z}, what remains is {x} and x plus the built-in game.
  if (!has_id(c.builtins, kBuiltinGame)) c.builtins.push_back(builtin_game_profile());
  std::erase_if(c.server_games, [&](const std::string& id) { return !has_id(c.builtins, id); });
  std::erase_if(c.builtins, [&](const Profile& p) { return !kept_game_id(p, c.server_games); });
  drop_repeated_ids(c.builtins);
  for (Profile& p : c.builtins) {
    // A built-in profile is its own game, which lets apply_active_profile find a game's effects by
    // looking up active.game among the built-in ids.
    p.game = p.id;
    if (auto known = builtin_profile(p.id)) p.name = known->name;
  }
  c.profiles_version = 1;
  if (c.layout_version != 0) {
    c.layout_version = 0;
    c.layout_versions.clear();
  }
  for (Profile& p : c.builtins) normalize_profile(p);
  for (Profile& p : c.builtins) {
    if (p.id != kBuiltinGame) continue;
    for (Area& a : p.areas) {
      if ((a.id == "instructions" || a.id == "subtitles") && a.placement != "custom") a.placement = "above_text";
    }
    merge_lite_areas(p.areas);
  }
}

// ---- Steps 20 and 21: the player's profiles ----
void normalize_user_profiles(Config& c) {
  // Taken from the list that normalize_builtins has just cleaned, so a game dropped there no
  // longer counts as built in here.
  std::vector<std::string> builtin_ids;
  for (const Profile& p : c.builtins) builtin_ids.push_back(p.id);
  auto is_builtin = [&](std::string_view id) {
    return std::find(builtin_ids.begin(), builtin_ids.end(), id) != builtin_ids.end();
  };
  std::set<std::string, std::less<>> seen;
  std::erase_if(c.profiles, [&](const Profile& p) {
    // A built-in id wins over a player's profile with the same id, and an empty id is never kept.
    // Among the rest the first entry stays.
    if (p.id.empty() || is_builtin(p.id)) return true;
    return !seen.insert(p.id).second;
  });
  for (Profile& p : c.profiles) {
    normalize_profile(p);
    if (text::trim(p.name).empty()) p.name = "My profile";
    // A profile whose game is gone moves to the built-in game. This precedes the merge below so
    // that a moved profile gets the merge too.
    if (!is_builtin(p.game)) p.game = std::string(kBuiltinGame);
    if (p.game == kBuiltinGame) merge_lite_areas(p.areas);
  }
}

// ---- Steps 22 to 24: the one-shot area switches ----
void one_shot_area_switches(Config& c) {
  std::vector<std::string> lite;
  for (const Area& a : lite_areas()) lite.push_back(a.id);
  std::vector<std::string> pages;
  for (const PageGroup& g : builtin_page_groups(kBuiltinGame)) pages.insert(pages.end(), g.pages.begin(), g.pages.end());

  // The list holds copies of the ids, so the loops below can write to the record while walking it.
  auto game_profiles = [&] { return list_profile_area_ids(c); };
  auto user_game_profiles = [&](auto&& fn) {
    for (Profile& p : c.profiles) {
      if (p.game == kBuiltinGame) fn(p);
    }
  };

  // Each flag is set as its block runs, so the block never overrides later choices by the player.
  // The blocks run in sequence on the same switches: a record with all three flags unset is
  // switched off by the first two and ends with everything on from the third.
  if (!c.tesmir_lite_areas) {
    c.tesmir_lite_areas = true;
    for (const auto& [id, areas] : game_profiles()) {
      Shown& s = c.shown[id];
      for (const std::string& l : lite) s.areas[l] = false;
    }
    user_game_profiles([&](Profile& p) {
      for (Area& a : p.areas) {
        if (std::find(lite.begin(), lite.end(), a.id) != lite.end()) a.enabled = false;
      }
    });
  }
  if (!c.tesmir_lite_areas2) {
    c.tesmir_lite_areas = true;
    c.tesmir_lite_areas2 = true;
    for (const auto& [id, areas] : game_profiles()) {
      Shown& s = c.shown[id];
      for (const std::string& a : areas) {
        // The subtitles switch is left untouched, so a stored choice for it stays as it was.
        if (a != "subtitles") s.areas[a] = false;
      }
      for (const std::string& p : pages) s.pages[p] = false;
    }
    user_game_profiles([&](Profile& p) {
      for (Area& a : p.areas) {
        if (a.id != "subtitles") a.enabled = false;
      }
      for (const std::string& page : pages) p.pages.more[page] = false;
    });
    c.phone_text = false;
    c.phone_bubble = false;
  }
  if (!c.tesmir_all_areas) {
    c.tesmir_all_areas = true;
    for (const auto& [id, areas] : game_profiles()) {
      Shown& s = c.shown[id];
      for (const std::string& a : areas) s.areas[a] = true;
      for (const std::string& p : pages) s.pages[p] = true;
    }
    user_game_profiles([&](Profile& p) {
      for (Area& a : p.areas) a.enabled = true;
      for (const std::string& page : pages) p.pages.more[page] = true;
    });
    c.phone_text = true;
    c.phone_bubble = true;
  }
}

// ---- Steps 25 to 33: the active profile ----
void apply_active_profile(Config& c) {
  std::erase_if(c.game_profiles,
                [&](const auto& kv) { return !has_id(c.builtins, kv.second) && !has_id(c.profiles, kv.second); });

  // Built-in profiles are searched before the player's, and an unknown id falls back to the
  // built-in game.
  const Profile* found = first_with_id(c.builtins, c.profile);
  if (!found) found = first_with_id(c.profiles, c.profile);
  if (!found) found = first_with_id(c.builtins, kBuiltinGame);
  const Profile active = found ? *found : builtin_game_profile();

  c.profile = active.id;
  c.game_profiles[active.game] = active.id;

  c.fx_defaults.clear();
  // The effects come from the built-in profile of the active game, even when a player's own
  // profile is active.
  if (const Profile* game = first_with_id(c.builtins, active.game)) c.fx_defaults = game->fx;
  for (auto& [id, fx] : c.fx_defaults) {
    if (fx.fade_ms) fx.fade_ms = std::min<std::uint32_t>(*fx.fade_ms, 2000);
  }

  // Starting from the stored profile on every run keeps the relative steps below from adding up: a
  // look shift of 10 moves the subtitles once, not once more per run.
  c.areas = active.areas;
  c.style = active.style;
  c.profile_opts = active.pages;

  // Switches in shown override the profile's own; an area without an entry there keeps its enabled
  // value.
  if (auto it = c.shown.find(c.profile); it != c.shown.end()) {
    for (Area& a : c.areas) {
      if (auto on = it->second.areas.find(a.id); on != it->second.areas.end()) a.enabled = on->second;
    }
    for (const auto& [id, on] : it->second.pages) c.profile_opts.more[id] = on;
  }

  if (active.game != kBuiltinGame) return;
  // Set after the pages from shown are copied, so these two stay off even when shown stores them
  // as on.
  c.profile_opts.more["translation_cover"] = false;
  c.profile_opts.more["translation_follow"] = false;
  for (Area& a : c.areas) {
    if (a.id != "subtitles") continue;
    a.background = "none";
    place_area_bottom(a);
  }
  // The look comes after the default background and placement above, so it can replace both.
  if (c.tesmir_look) {
    const Style base = c.style;
    for (Area& a : c.areas) {
      if (a.id == "subtitles") apply_look(*c.tesmir_look, a, base);
    }
  }
  auto subs = std::find_if(c.areas.begin(), c.areas.end(), [](const Area& a) { return a.id == "subtitles"; });
  if (subs == c.areas.end()) return;
  double bottom = subs->out_y + subs->out_h;
  // The cap of 0.93 keeps the instructions box on the picture: 0.93 + 0.005 + 0.06 = 0.995. NaN is
  // handled apart because std::clamp would pass it through. Subtitles at 0.04 with height 0.22 end
  // at 0.26, which puts the box at 0.265.
  bottom = std::isnan(bottom) ? 0.0 : std::clamp(bottom, 0.0, 0.93);
  for (Area& a : c.areas) {
    if (a.id != "instructions") continue;
    a.placement = "custom";
    a.out_x = 0.1;
    a.out_y = bottom + 0.005;
    a.out_w = 0.8;
    a.out_h = 0.06;
    a.out_valign = "top";
    a.out_halign = "center";
    a.background = "none";
  }
}

// ---- Step 34: the derived effects map ----
void rebuild_fx_view(Config& c) {
  // Collects the ids from all three sources, so an effect stored for an area that the active
  // profile lacks still gets an entry.
  std::set<std::string, std::less<>> ids;
  for (const Area& a : c.areas) ids.insert(a.id);
  for (const auto& kv : c.area_fx) ids.insert(kv.first);
  for (const auto& kv : c.fx_defaults) ids.insert(kv.first);
  c.fx_view.clear();
  for (const std::string& id : ids) c.fx_view.emplace_hint(c.fx_view.end(), id, area_effects(c, id));
}

}  // namespace

std::vector<std::pair<std::string, std::vector<std::string>>> list_profile_area_ids(const Config& c) {
  std::vector<std::pair<std::string, std::vector<std::string>>> out;
  for (const auto* list : {&c.builtins, &c.profiles}) {
    for (const Profile& p : *list) {
      if (p.game != kBuiltinGame) continue;
      std::vector<std::string> ids;
      for (const Area& a : p.areas) ids.push_back(a.id);
      // An id can occur twice when the profile already holds that area. The switches above merely
      // write the same value again.
      for (const Area& a : lite_areas()) ids.push_back(a.id);
      out.emplace_back(p.id, std::move(ids));
    }
  }
  return out;
}

// Each pass relies on the ones before it: the player's profiles are checked against the cleaned
// built-in list, the switches must be settled before the active profile is copied out, and the
// effects view needs the final areas and fx_defaults.
void normalize(Config& c) {
  normalize_values(c);
  normalize_builtins(c);
  normalize_user_profiles(c);
  one_shot_area_switches(c);
  apply_active_profile(c);
  rebuild_fx_view(c);
}

void apply_look(const TesmirLook& look, Area& area, const Style& base) {
  // Creates the area's own style on first use only, so a look that sets just a size or font leaves
  // the area without one, and a background keeps the colour set before it.
  auto own_style = [&]() -> Style& {
    if (!area.style) area.style = base;
    return *area.style;
  };

  static constexpr std::pair<std::string_view, double> sizes[] = {
      {"s", 0.85}, {"m", 1.0}, {"l", 1.2}, {"xl", 1.45}, {"xxl", 1.75}};
  // A word outside the table matches nothing and leaves the area's scale as it was; fonts,
  // backgrounds and places behave alike.
  for (const auto& [word, scale] : sizes) {
    if (look.size == word) area.font_scale = scale;
  }

  static constexpr std::pair<std::string_view, std::string_view> fonts[] = {{"noto", "Noto Sans Arabic Medium"},
                                                                           {"cairo", "Cairo"},
                                                                           {"changa", "Changa"},
                                                                           {"lalezar", "Lalezar"},
                                                                           {"tajawal", "Tajawal"}};
  for (const auto& [word, family] : fonts) {
    if (look.font == word) area.font_family = std::string(family);
  }

  const std::string_view colour = text::trim(look.color);
  if (is_hex_colour(colour)) {
    std::string lower(colour);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char ch) { return (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : ch; });
    own_style().text_color = std::move(lower);
  }

  static constexpr std::pair<std::string_view, double> backgrounds[] = {
      {"none", 0.0}, {"soft", 0.35}, {"dark", 0.65}, {"solid", 0.9}};
  for (const auto& [word, opacity] : backgrounds) {
    if (look.bg != word) continue;
    Style& s = own_style();
    s.bg_color = "#000000";
    s.bg_opacity = opacity;
    // A visible background must clear area.background, which apply_active_profile has set to
    // "none". Padding is raised to at least 6: 4 becomes 6, 10 stays.
    if (opacity > 0.0) {
      area.background.clear();
      s.padding = std::max(s.padding, 6.0);
    }
  }

  auto place_box = [&](double out_y, const char* valign) {
    area.placement = "custom";
    area.out_x = 0.08;
    area.out_y = out_y;
    area.out_w = 0.84;
    area.out_h = 0.22;
    area.out_valign = valign;
    area.out_halign = "center";
  };
  if (look.place == "game") {
    place_area_bottom(area);
  } else if (look.place == "top") {
    place_box(0.04, "top");
  } else if (look.place == "middle") {
    place_box(0.38, "middle");
  }

  // Runs after the placement, since it moves the box from there. Positive values move up, in
  // hundredths of the height: "middle" at 0.38 with shift 10 gives 0.28, and with 40 it would be
  // -0.02 and stops at 0. The lower limit is 1 - out_h, here 0.78.
  if (look.shift != 0) {
    area.placement = "custom";
    const double s = std::clamp<std::int32_t>(look.shift, -20, 40);
    double top = 1.0 - area.out_h;
    // A height above 1 also lands here; std::clamp needs its upper bound to be no less than its
    // lower one.
    if (!(top > 0.0)) top = 0.0;  // also a NaN height
    const double y = area.out_y - s / 100.0;
    area.out_y = std::isnan(y) ? 0.0 : std::clamp(y, 0.0, top);
  }
}

std::optional<std::string> kept_game_id(const Profile& profile, const std::vector<std::string>& game_ids) {
  if (profile.id == kBuiltinGame || std::find(game_ids.begin(), game_ids.end(), profile.id) != game_ids.end())
    return profile.id;
  return std::nullopt;
}

}  // namespace config

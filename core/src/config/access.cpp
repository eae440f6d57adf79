/*
 * Works out the effective value of settings that may be unset, zero or name an unknown profile.
 * The lookups leave the Config alone, while fill_stream_resolutions and ensure_help_area change
 * their argument and return whether they did. The choice of reader runs as a chain:
 * reader_for_here falls back to reader_for, and that to paddle_by_default, which asks active_game
 * about the instruction area.
 */
#include "config/access.h"

#include <algorithm>

#include "config/defaults.h"

namespace config {

namespace {

// The iterator points into `m`, so it must be compared with the end of that same map and not
// outlive it.
template <class Map>
auto find_key(const Map& m, std::string_view key) {
  return m.find(std::string(key));
}

// The pointer goes into `list` and dangles once the vector changes. With duplicate ids the first
// entry wins.
const Profile* find_profile(const std::vector<Profile>& list, std::string_view id) {
  for (const Profile& p : list) {
    if (p.id == id) return &p;
  }
  return nullptr;
}

}  // namespace

// A server game's id is returned as it is, before the user's profiles are searched, so a user
// profile with the same id is not consulted. An unknown id falls back to the built-in game.
std::string active_game(const Config& c) {
  if (c.profile == kBuiltinGame) return std::string(kBuiltinGame);
  if (std::find(c.server_games.begin(), c.server_games.end(), c.profile) != c.server_games.end()) return c.profile;
  if (const Profile* p = find_profile(c.profiles, c.profile)) return p->game;
  return std::string(kBuiltinGame);
}

// Built-in profiles are searched before the user's own. In a profile a zero means "not set" and
// takes a fallback; custom values are taken literally and then limited.
Timing active_profile_timing(const Config& c) {
  Timing p;
  if (const Profile* found = find_profile(c.builtins, c.profile)) {
    p = found->timing;
  } else if (const Profile* user = find_profile(c.profiles, c.profile)) {
    p = user->timing;
  }
  const bool custom = c.timing_custom.value_or(false);
  const bool low = c.low_end_pc;
  Timing t;
  // On a low-end PC a profile's 0 becomes 200, but a custom 0 stays 0 here and the next line
  // raises it to 100.
  t.interval_ms = custom ? c.interval_ms : (p.interval_ms != 0 ? p.interval_ms : (low ? 200 : 16));
  t.interval_ms = std::min<std::uint64_t>(std::max<std::uint64_t>(t.interval_ms, low ? 100 : 16), 1000);
  if (custom) {
    // There is no lower bound: a custom 0 stays 0, while a profile's 0 becomes 80.
    t.stable_ms = std::min<std::uint64_t>(c.stable_ms, 1500);
  } else {
    t.stable_ms = p.stable_ms != 0 ? std::min<std::uint64_t>(p.stable_ms, 1500) : 80;
  }
  t.clear_after_ms = custom ? c.clear_after_ms : (p.clear_after_ms != 0 ? p.clear_after_ms : 300);
  t.clear_after_ms = std::clamp<std::uint64_t>(t.clear_after_ms, 50, 3000);
  return t;
}

// Fills fields that are still 0, so a second call changes nothing and returns false. A ps5_height
// of 1440 is not accepted and gives 1080, or 720 on a low-end PC.
bool fill_stream_resolutions(Config& c, std::uint32_t ps5_height, std::uint32_t xbox_height) {
  bool changed = false;
  if (c.ps5_resolution == 0) {
    c.ps5_resolution = (ps5_height == 720 || ps5_height == 1080) ? ps5_height : (c.low_end_pc ? 720 : 1080);
    changed = true;
  }
  if (c.xbox_resolution == 0) {
    // The 1 marks the field as filled without naming a height; xbox_resolution_or_default reads it
    // as 1080.
    c.xbox_resolution = (xbox_height == 720 || xbox_height == 1080) ? xbox_height : 1;
    changed = true;
  }
  return changed;
}

bool paddle_by_default(const Config& c, std::string_view key) {
  const bool by_switch = c.low_end_pc ? c.paddle_pages : true;
  if (key == "chat" || key == "bubble" || key == "area:help" || key == "page:pause_map" ||
      key == "page:pause_map_box" || key == "page:place_lookup") {
    return by_switch;
  }
  if (key == "area:subtitles") return c.low_end_pc ? c.paddle_pages : false;
  if (key == "area:instructions") return by_switch && active_game(c) == kBuiltinGame;
  return false;
}

bool ensure_help_area(std::vector<Area>& areas) {
  auto help = std::find_if(areas.begin(), areas.end(), [](const Area& a) { return a.id == "help"; });
  if (help != areas.end()) {
    // The built-in area is already unlisted, so a call after an insertion ends here with false.
    if (help->unlisted) return false;
    help->unlisted = true;
    return true;
  }
  auto subs = std::find_if(areas.begin(), areas.end(), [](const Area& a) { return a.id == "subtitles"; });
  if (subs == areas.end()) {
    areas.push_back(builtin_help_area());
  } else {
    areas.insert(subs + 1, builtin_help_area());
  }
  return true;
}

bool translation_cover_on(const Config& c) {
  auto it = c.profile_opts.more.find("translation_cover");
  return it != c.profile_opts.more.end() && it->second;
}

bool area_reviewed_only(const Config& c, std::string_view area_id) {
  // This switch outranks the area's own reviewed_only.
  if (!c.shared_translations) return false;
  auto it = find_key(c.area_fx, area_id);
  if (it != c.area_fx.end() && it->second.reviewed_only) return *it->second.reviewed_only;
  return area_id == "instructions";
}

AreaFx area_effects(const Config& c, std::string_view area_id) {
  AreaFx fx;  // cover_min and cover_early on, the rest unset
  auto own = find_key(c.area_fx, area_id);
  if (own != c.area_fx.end()) fx = own->second;
  std::uint32_t fade = 0;
  // An area's own fade of 0 still counts as set and hides the default; 5000 is cut to 2000.
  if (own != c.area_fx.end() && own->second.fade_ms) {
    fade = std::min<std::uint32_t>(*own->second.fade_ms, 2000);
  } else if (auto def = find_key(c.fx_defaults, area_id); def != c.fx_defaults.end()) {
    fade = std::min<std::uint32_t>(def->second.fade_ms.value_or(0), 2000);
  }
  fx.fade_ms = fade;
  return fx;
}

bool area_rides(const Config& c, std::string_view area_id) {
  const auto& more = c.profile_opts.more;
  // Both profile options are checked before the area's own `ride`, so they overrule it. A missing
  // translation_follow counts as on.
  if (auto it = more.find("translation_cover"); it != more.end() && it->second) return false;
  if (auto it = more.find("translation_follow"); it != more.end() && !it->second) return false;
  auto fx = find_key(c.area_fx, area_id);
  if (fx != c.area_fx.end() && fx->second.ride) return *fx->second.ride;
  return area_id == "instructions" || area_id == "subtitles";
}

bool reader_for(const Config& c, std::string_view key) {
  auto it = find_key(c.readers, key);
  if (it != c.readers.end()) {
    if (it->second == "paddle") return true;
    if (it->second == "system") return false;
  }
  return paddle_by_default(c, key);
}

bool reader_for_here(const Config& c, std::string_view key) {
  auto it = find_key(c.readers, key);
  // Tested here as well because reader_for would send an unrecognised value to paddle_by_default,
  // skipping the next line's rule for subtitles and instructions.
  if (it != c.readers.end() && (it->second == "paddle" || it->second == "system")) return it->second == "paddle";
  if (key == "area:subtitles" || key == "area:instructions") return true;
  return reader_for(c, key);
}

std::map<std::string, std::string> page_readers(const Config& c) {
  std::map<std::string, std::string> out;
  constexpr std::string_view prefix = "page:";
  for (const auto& [key, value] : c.readers) {
    // "page:pause_map" becomes "pause_map"; the value is copied unchecked.
    if (key.starts_with(prefix)) out.emplace(key.substr(prefix.size()), value);
  }
  return out;
}

std::filesystem::path local_model_dir(const std::filesystem::path& base) {
  return base / "models" / "opus-mt-en-ar";
}

std::uint32_t ps5_resolution_or_default(const Config& c) {
  if (c.ps5_resolution == 720 || c.ps5_resolution == 1080) return c.ps5_resolution;
  return c.low_end_pc ? 720 : 1080;
}

std::uint32_t stream_bitrate_or_default(const Config& c) {
  // A set bitrate is returned without limits; otherwise the PS5 height decides, and the kind of PC
  // only when that is neither 720 nor 1080.
  if (c.stream_bitrate_kbps != 0) return c.stream_bitrate_kbps;
  if (c.ps5_resolution == 720) return 10000;
  if (c.ps5_resolution == 1080) return 15000;
  return c.low_end_pc ? 10000 : 15000;
}

std::uint32_t xbox_resolution_or_default(const Config& c) { return c.xbox_resolution == 720 ? 720 : 1080; }

}  // namespace config

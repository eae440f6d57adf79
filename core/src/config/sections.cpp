/*
 * Edits a settings record in place for three kinds of request: resetting a section, switching an
 * area or page, and merging a list of games. Resets copy from a fresh default_config(), and a
 * merge passes incoming profiles through normalize_profile before judging them. Accepted edits
 * finish with normalize(c), so callers get the record after its members have been brought back in
 * line. Requests refused at the entry checks return before touching the record.
 */
#include "config/sections.h"

#include <algorithm>

#include "config/defaults.h"
#include "config/normalize.h"
#include "config/records.h"
#include "config/repair.h"

namespace config {

namespace {

// The result points into the list, so it must not be used after the list is changed.
const Profile* first_with_id(const std::vector<Profile>& list, std::string_view id) {
  for (const Profile& p : list) {
    if (p.id == id) return &p;
  }
  return nullptr;
}

bool is_game_id(std::string_view id) {
  if (id.empty() || id.size() > 16) return false;
  return std::all_of(id.begin(), id.end(), [](char ch) { return (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9'); });
}

void reset_show(Config& c, const Config& d) {
  c.tesmir_look.reset();
  c.overlays_enabled = d.overlays_enabled;
  c.device_overlays = d.device_overlays;
  c.obs_overlays = d.obs_overlays;
  c.live_translations = d.live_translations;
  c.fps_badge = d.fps_badge;
  c.fps_corner = d.fps_corner;
  c.phone_text = d.phone_text;
  c.phone_bubble = d.phone_bubble;
  c.overlay_crop.reset();
  c.style = d.style;
}

// Works on the whole game, not just the active profile. If the user profile "mine" belongs to game
// "abc", the shown entries of all profiles of "abc" are erased, and "abc" becomes active when a
// built-in has that id. Without a matching profile the game is kBuiltinGame.
void reset_areas(Config& c, const Config& d) {
  std::string game(kBuiltinGame);
  if (const Profile* p = first_with_id(c.builtins, c.profile)) {
    game = p->game;
  } else if (const Profile* u = first_with_id(c.profiles, c.profile)) {
    game = u->game;
  }
  for (const auto* list : {&c.builtins, &c.profiles}) {
    for (const Profile& p : *list) {
      if (p.game == game) c.shown.erase(p.id);
    }
  }
  if (first_with_id(c.builtins, game)) c.profile = game;
  c.profile_opts = d.profile_opts;
  c.area_fx.clear();
  if (game == kBuiltinGame) c.tesmir_all_areas = false;
}

void reset_source(Config& c, const Config& d) {
  c.capture_fps = d.capture_fps;
  c.preview_fps = d.preview_fps;
  c.stream_stats = d.stream_stats;
  c.stream_threaded = d.stream_threaded;
  c.stream_read_fps = d.stream_read_fps;
  c.stream_decoder = d.stream_decoder;
  c.stream_codec = d.stream_codec;
  c.stream_fps = d.stream_fps;
  c.stream_bitrate_kbps = d.stream_bitrate_kbps;
  c.xbox_resolution = d.xbox_resolution;
  c.stream_fast_recovery = d.stream_fast_recovery;
  c.card_sound = d.card_sound;
  c.card_sound_volume = d.card_sound_volume;
  c.source_crop.reset();
}

}  // namespace

bool reset_section(Config& c, std::string_view section) {
  // Names are checked before anything is written, which lets the last branch below stand for
  // "timing" without a test.
  if (section != "show" && section != "areas" && section != "source" && section != "timing") return false;
  const Config d = default_config();
  if (section == "show") {
    reset_show(c, d);
  } else if (section == "areas") {
    reset_areas(c, d);
  } else if (section == "source") {
    reset_source(c, d);
  } else {
    // Empties the flag; the three millisecond fields are not written here.
    c.timing_custom.reset();
  }
  normalize(c);
  return true;
}

bool set_shown(Config& c, std::string_view kind, std::string_view id, bool on) {
  const bool area = kind == "area";
  if (!area && kind != "page") return false;
  // Creates the entry when the profile has none yet.
  Shown& entry = c.shown[c.profile];
  (area ? entry.areas : entry.pages)[std::string(id)] = on;
  // Only user profiles carry the switch themselves as well; for a built-in it is held in the shown
  // entry alone.
  for (Profile& p : c.profiles) {
    if (p.id != c.profile) continue;
    if (area) {
      for (Area& a : p.areas) {
        if (a.id == id) a.enabled = on;
      }
    } else {
      p.pages.more[std::string(id)] = on;
    }
    break;
  }
  normalize(c);
  return true;
}

std::vector<std::string> merge_server_games(Config& c, const json::Value& doc, std::uint32_t version) {
  std::vector<std::string> merged;
  if (c.games_version >= version) return merged;
  const json::Value* games = doc.find("games");
  const json::Array* list = games ? games->as_array() : nullptr;
  if (list) {
    for (const json::Value& element : *list) {
      auto read = profile_from_value(element);
      if (!read) continue;
      Profile game = std::move(*read);
      // Must run before the tests below, because cleaning can leave the name empty and such a game
      // is skipped.
      normalize_profile(game);
      if (!is_game_id(game.id) || game.id == kBuiltinGame || game.name.empty() || first_with_id(c.profiles, game.id)) {
        continue;
      }
      game.game = game.id;
      // Copied because the profile is moved into the list while the id is still needed.
      const std::string id = game.id;
      // Erasing before appending keeps one built-in per id; if the document repeats an id, its
      // last copy stays.
      std::erase_if(c.builtins, [&](const Profile& p) { return p.id == id; });
      c.builtins.push_back(std::move(game));
      if (std::find(c.server_games.begin(), c.server_games.end(), id) == c.server_games.end()) {
        c.server_games.push_back(id);
      }
      c.layout_versions.erase(id);
      merged.push_back(id);
    }
  }
  // Recorded even when the document holds no usable list, so the same version is not merged again.
  c.games_version = version;
  normalize(c);
  return merged;
}

}  // namespace config

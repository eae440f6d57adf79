// The settings record of a player who uses the program fully (about 93 KB as config.json): the built-in game, three
// synced games, eight own profiles with their shown switches, readers, effects and a look. Shared by the benchmarks
// that load, save or send the settings.
#pragma once

#include <string>

#include "config/defaults.h"
#include "config/normalize.h"
#include "config/types.h"

namespace bench {

// A player's settings: the built-in game, three synced games, eight own profiles with their shown switches,
// readers, effects and a look.
inline config::Config full_settings() {
  config::Config c = config::default_config();
  for (const char* id : {"rdr3", "forza", "zelda"}) {
    config::Profile p = config::builtin_game_profile();
    p.id = p.game = id;
    p.name = std::string("Synced ") + id;
    c.builtins.push_back(p);
    c.server_games.push_back(id);
  }
  for (int i = 0; i < 8; ++i) {
    config::Profile p = config::builtin_game_profile();
    p.id = "mine" + std::to_string(i);
    p.name = "My profile " + std::to_string(i);
    p.game = i % 2 ? "gta6" : "rdr3";
    c.profiles.push_back(p);
    c.shown[p.id].areas["subtitles"] = i % 3 != 0;
    c.shown[p.id].pages["pause_map"] = i % 2 == 0;
  }
  for (const char* key : {"page:pause_map", "area:subtitles", "area:help", "chat", "bubble", "page:place_lookup"}) {
    c.readers[key] = "paddle";
  }
  c.area_fx["subtitles"].fade_ms = 400;
  c.area_fx["help"].ride = true;
  c.tesmir_look = config::TesmirLook{"l", "cairo", "#ffee00", "game", "soft", 5};
  c.profile = "mine1";
  c.libre_key = "account-token";
  c.install_id = "3f1e2a8c-1d2b-4c5d-9e8f-0a1b2c3d4e5f";
  config::normalize(c);
  return c;
}

}  // namespace bench

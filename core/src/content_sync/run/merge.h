#pragma once
// The layout documents of the maker's service applied: the game list installs server games as built-in profiles,
// and a game's layout updates that game's built-in profile and, while the game is being played in the target
// language, replaces the engine's screen texts, phrasebook and word lists. Every change of the settings is saved and
// announced with the event "config" (the redacted settings).
//
// Lock order: the settings lock, then the screen words', the phrasebook's and the word lists' own locks inside it.
// Neither function takes the translation memory's lock.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/types.h"
#include "content_sync/state.h"
#include "json/value.h"
#include "screens/word_store.h"
#include "shared/event_sink.h"
#include "shared/guarded.h"
#include "translate/phrasebook.h"

namespace content_sync {

using SharedSettings = capture::Guarded<config::Config>;

// The data folder, the translation-db folder and the settings file of the program.
struct Paths {
  std::filesystem::path data;
  std::filesystem::path translation_db;
  std::filesystem::path config;
};

// What a merge changes besides the settings record: the event sink and the runtime lists of the game being played
// (the synced word lists of the built-in reader are the process's own).
struct MergeTargets {
  capture::EventSink& events;
  SharedSettings& settings;
  screens::ScreenWords& screen_words;
  phrasebook::Phrasebook& phrasebook;
};

// The members of an object whose values are texts, as (name, text) in ascending byte order of the names; an empty
// list for a value that is not an object.
std::vector<std::pair<std::string, std::string>> string_pairs(const json::Value& object);

// The record's JSON form with the members of `patch` that it has replaced, read back; none when that does not read.
std::optional<config::Area> patch_area(const config::Area& area, const json::Value& patch);
std::optional<config::Style> patch_style(const config::Style& style, const json::Value& patch);

// Installs the game list's server games (config::merge_server_games) when its version is greater than
// games_version; then saves, emits "config", releases the lock, and merges in full the stored layout of each game
// installed (its versions entry in `state`, its file in the data folder).
void apply_games_layout(const MergeTargets& to, const Paths& paths, const State& state, const json::Value& document,
                        std::uint32_t version, std::string_view language);

// Under the settings lock throughout: installs the runtime lists when `game` is the active game and `language` the
// target language; then, when `version` is greater than the game's layout_versions entry and the game has a
// built-in profile, merges areas, style, timing, effects and fonts into it, records the version, normalises, saves
// to `config_file` (a failure is dropped) and emits "config".
void merge_layout(const MergeTargets& to, const std::filesystem::path& config_file, const json::Value& document,
                  std::uint32_t version, std::string_view language, std::string_view game);

}  // namespace content_sync

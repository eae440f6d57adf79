#pragma once
// The makers of a translation, one row each: the translation engines the settings choose from (`Config::engine`) and
// the two sources that are no engine (a line a person reviewed, the phrasebook). Every place that asks what an engine
// id is or does reads its row here instead of comparing the id's text.
//
//   if (memory::engine_of(settings.engine) == memory::Engine::local) ...
//   const std::uint8_t rank = memory::engine_row(entry.source).rank;

#include <array>
#include <cstdint>
#include <string_view>

namespace memory {

enum class Engine : std::uint8_t {
  other,  // an id of no row: an unknown engine
  reviewed,
  phrasebook,
  claude,
  openai,
  deepl,
  azure,
  google,
  libre,
  local,
  memory_only,
};

struct EngineRow {
  Engine engine = Engine::other;
  std::string_view id;          // the name in the settings and in the memory's entries ("source")
  std::uint8_t rank = 1;        // how far its translations are trusted: higher wins (see kTrustedRank in keys.h)
  bool language_model = false;  // a language model: it answers a whole line with its highlights and icons itself
};

inline constexpr std::array<EngineRow, 10> kEngines{{
    {Engine::reviewed, "reviewed", 6, false},
    {Engine::phrasebook, "phrasebook", 5, false},
    {Engine::claude, "claude", 4, true},
    {Engine::openai, "openai", 4, true},
    {Engine::deepl, "deepl", 3, false},
    {Engine::azure, "azure", 3, false},
    {Engine::google, "google", 3, false},
    {Engine::libre, "libre", 2, false},
    {Engine::local, "local", 1, false},
    {Engine::memory_only, "memory", 1, false},
}};

inline constexpr EngineRow kOtherEngine{};

// The row of an id; the row of `Engine::other` (rank 1, empty id) for an id of no row.
constexpr const EngineRow& engine_row(std::string_view id) noexcept {
  for (const EngineRow& row : kEngines) {
    if (row.id == id) return row;
  }
  return kOtherEngine;
}

constexpr Engine engine_of(std::string_view id) noexcept { return engine_row(id).engine; }

// The id of an engine of the table (empty for `Engine::other`).
constexpr std::string_view engine_id(Engine engine) noexcept {
  for (const EngineRow& row : kEngines) {
    if (row.engine == engine) return row.id;
  }
  return {};
}

}  // namespace memory

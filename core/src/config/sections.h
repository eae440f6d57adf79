// Changes made on behalf of other parts of the program, each ending with the normalisation: a settings section put
// back to its defaults, one shown switch of the active profile, and the maker's game list merged into the built-in
// profiles. Saving is the caller's business.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "config/types.h"
#include "json/value.h"

namespace config {

// "show", "areas", "source" or "timing" (exactly): resets that section and returns true; any other name returns
// false and changes nothing.
bool reset_section(Config& c, std::string_view section);

// kind "area" or "page": switches the id in the shown entry of the active profile (and in the active user profile
// itself) and returns true; any other kind returns false and changes nothing.
bool set_shown(Config& c, std::string_view kind, std::string_view id, bool on);

// Merges the "games" array of the maker's game list when `version` is newer than games_version: each game profile
// with a valid id (1 to 16 lower-case letters or digits, not "gta6", not one of the player's own ids) and a name
// replaces the built-in of that id at the end of builtins. Returns the merged ids in document order.
std::vector<std::string> merge_server_games(Config& c, const json::Value& doc, std::uint32_t version);

}  // namespace config

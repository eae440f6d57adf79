// The settings normalisation: brings a whole record into the one shape the program relies on (values in their sets,
// the built-in game profile present, the profile lists cleaned, the active profile copied into areas, style and
// profile_opts, the one-shot area switches, fx_view rebuilt). It runs after every change, never fails, and a second
// run right after the first changes nothing.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config/types.h"

namespace config {

void normalize(Config& c);

// The profile's id when the normalisation keeps it among the built-in profiles: the built-in game "gta6", or one of
// the game ids listed; none otherwise.
std::optional<std::string> kept_game_id(const Profile& profile, const std::vector<std::string>& game_ids);

// The profiles of the built-in game "gta6", the built-in ones first, each in list order: (its id, the ids of its
// areas followed by those of the four extra areas).
std::vector<std::pair<std::string, std::vector<std::string>>> list_profile_area_ids(const Config& c);

// Applies the player's subtitle look to one area. The area's style is its own when it has one, otherwise a copy of
// `base` that becomes its own when the look sets a colour or a background.
void apply_look(const TesmirLook& look, Area& area, const Style& base);

}  // namespace config

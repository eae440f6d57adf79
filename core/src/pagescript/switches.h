// Page switches: whether a switch or a page is on for the player's stored choices (inheritance and replacement), the
// switch states published to `__switch_on`, and the page options list of a game for the settings screen and the local
// network page.
//
// page_options_json and cached_options may be called from any thread: their scripts load on one long-lived
// script-service thread (one engine context for all such callers).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "config/types.h"
#include "json/value.h"
#include "pagescript/records.h"
#include "pagescript/runtime.h"

namespace pagescript {

// The state of one switch with inheritance: a stored state wins; an unstored switch follows what it inherits, at most
// four links deep.
bool option_state(const std::vector<OptionInfo>& declared, const std::map<std::string, bool>& stored,
                  std::string_view id);
// option_state, and off while a switch that replaces it is on.
bool option_on(const PageScripts& scripts, const config::ProfileOpts& opts, std::string_view id);
bool page_enabled(const PageScripts& scripts, const config::ProfileOpts& opts, const PageInfo& page);

// Refills this thread's switch map (what `__switch_on` answers) with every declared switch's option_state.
void publish_switch_states(const PageScripts& scripts, const config::ProfileOpts& opts);

// {"pages": [...], "options": [...], "groups": [...]} of the game's script; three empty lists without one.
json::Value page_options_json(std::string_view game_id, const std::filesystem::path& folder);

// The game's declared switches, kept until the game or the installed scripts change.
std::vector<OptionInfo> cached_options(std::string_view game_id, const std::filesystem::path& folder);

// How many times cached_options loaded a script (tests).
std::uint64_t cached_option_loads();

}  // namespace pagescript

// Defaults of the settings records, the built-in game data and the small value checks on them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/types.h"

namespace config {

// Record defaults.
Style default_style();
ProfileOpts default_profile_opts();
Area default_area();

// The full default settings record.
Config default_config();

// Deep copies (a Config is a plain value: every copy is deep).
Config clone_settings(const Config& c);
Config clone_config_in_core(const Config& c);
Profile clone_profile(const Profile& p);
TesmirLook clone_tesmir_look(const TesmirLook& l);

// Built-in game data.
std::optional<Profile> builtin_profile(std::string_view game_id);
// The built-in "gta6" profile; its absence would be a fault of the program and ends it with "built-in".
Profile builtin_game_profile();
std::vector<PageGroup> builtin_page_groups(std::string_view game_id);
std::vector<Area> lite_areas();
void merge_lite_areas(std::vector<Area>& areas);
Area builtin_help_area();
Style subtitle_text_style();
Style outlined_text_style();
void place_area_bottom(Area& area);

// Anchor box of an area's game text box: its own `box_anchor`, or the fixed box of the help area.
std::optional<BoxAnchor> area_box(const Area& area);
// A copy of the area stretched upward to at least 0.46 of the frame (when `on`).
Area stretch_area_up(const Area& area, bool on);

// Value checks.
std::optional<CropRect> valid_crop(const CropRect& crop);
std::string css_safe_name(std::string_view text);
std::string clean_text(std::string_view text, std::size_t max_chars);
bool is_hex_colour(std::string_view text);

}  // namespace config

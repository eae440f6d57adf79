#pragma once
// The colour of a speaker's label: the main characters' own colours (one misread letter allowed), the colour the game
// showed, or one of eight palette colours chosen from the name.

#include <string>
#include <string_view>

namespace speaker {

// The label colour meaning that no colour is known.
inline constexpr std::string_view kDefaultLabelColour = "#f2f2f2";

// The colour ("#rrggbb", lower case) of a speaker's label. `name` is the name as found (not yet written for the
// target language); `colour` the colour found for the label, or kDefaultLabelColour.
std::string name_colour(std::string_view name, std::string_view colour);

}  // namespace speaker

// Speaker label colours: the main characters' own, the game's, and the palette colour of the name.
#include <gtest/gtest.h>

#include "speaker/colour.h"

namespace {

TEST(SpeakerColour, NameColour) {
  const struct {
    const char* name;
    const char* colour;
    const char* out;
  } cases[] = {
      {"Jason", "#f2f2f2", "#ffd25a"},
      {"jas0n", "#f2f2f2", "#ffd25a"},   // one letter misread
      {"JASQN", "#c0ffee", "#ffd25a"},   // the main characters' colours come before the game's
      {"JASONS", "", "#ffd25a"},         // one letter more
      {"Cal", "", "#7ce38b"},
      {"CALE", "", "#7ce38b"},           // four characters, one inserted
      {"LUCA", "", "#ff5c5c"},
      {"BRIANS", "", "#ff7eb6"},
      {"KAL", "", "#b39ddb"},            // three characters must match exactly: the palette
      {"Roxy", "#c0ffee", "#c0ffee"},
      {"Roxy", "#F2F2F2", "#b39ddb"},    // h = 2521598
      {"ROXY", "", "#b39ddb"},
      {" roxy ", "#f2f2f2", "#b39ddb"},
      {"Mandy", "", "#4db6ac"},
      {"Trevor", "", "#c792ea"},         // h = 2482718162 wraps past 2^31
      {"\U0001F600", "", "#4dd0e1"},     // outside the BMP: the hash runs over the surrogate pair (D83D DE00)
      {"", "", "#ffa94d"},
  };
  for (const auto& c : cases) EXPECT_EQ(speaker::name_colour(c.name, c.colour), c.out) << c.name << " " << c.colour;
}

}  // namespace

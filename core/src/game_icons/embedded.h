#pragma once
// The button pictures built into the program: the PNG files of game_icons/art, embedded at build time.

#include <cstdint>
#include <span>
#include <vector>

namespace game_icons {

struct EmbeddedIcon {
  const char* name;
  std::span<const unsigned char> png;
};

// The 17 pictures in the order they are stored.
const std::vector<EmbeddedIcon>& embedded_icons();

}  // namespace game_icons

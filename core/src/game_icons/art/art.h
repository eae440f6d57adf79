#pragma once
// The program's own pictures of the 17 controller buttons. They are drawn here from simple shapes (discs, plates,
// strokes of a small line font) with 8 x 8 samples a pixel, so their edges come out soft, and written as the PNG
// files next to this code by the game_icon_art program; the game_icons module embeds those files.

#include <cstdint>
#include <string_view>
#include <vector>

namespace game_icon_art {

// One button picture: its table name, its file name in this folder and its size in pixels.
struct IconArt {
  const char* name;
  const char* file;
  std::uint32_t width;
  std::uint32_t height;
};

// The 17 buttons in the order their pictures are stored.
const std::vector<IconArt>& icon_list();

// 8-bit RGBA, rows top to bottom; transparent outside the button shape.
struct Picture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

// The picture of the named button; an empty picture for a name that is not in icon_list().
Picture draw_icon(std::string_view name);

}  // namespace game_icon_art

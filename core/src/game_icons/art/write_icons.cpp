// Writes the button pictures as PNG files into the given folder (the art folder of the game_icons module):
//   game_icon_art core/src/game_icons/art
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "art/art.h"
#include "game_icons/picture_codec.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  for (const auto& icon : game_icon_art::icon_list()) {
    const auto pic = game_icon_art::draw_icon(icon.name);
    const auto png = game_icons::encode_png(pic.rgba, pic.width, pic.height);
    if (!png) {
      std::fprintf(stderr, "%s: PNG encoding failed\n", icon.name);
      return 1;
    }
    std::ofstream out(dir / icon.file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
    if (!out) {
      std::fprintf(stderr, "%s: can't write\n", (dir / icon.file).c_str());
      return 1;
    }
  }
  return 0;
}

// Draws the built-in emoji pictures and writes them as a C++ table: each emoji of the table the given number of times
// on the phone's light bubble, at sizes spread from 18 to 30 pixels, cut to its box with 2 pixels around.

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "base/base64.h"
#include "game_icons/picture_codec.h"
#include "phone_scene/scene.h"

namespace {

struct Entry {
  char32_t drawn;
  const char* text;  // the emoji as written into a message (C++ escapes)
  int pictures;
};

const Entry kEntries[] = {
    {U'\U0001F62F', "\\U0001F62F", 2}, {U'\U0001F92C', "\\U0001F92C", 4}, {U'\U0001F918', "\\U0001F918", 2},
    {U'\U0001F44D', "\\U0001F44D", 7}, {U'\U0001F37A', "\\U0001F37A", 4}, {U'\U0001F923', "\\U0001F923", 2},
    {U'\U0001F60D', "\\U0001F60D", 2}, {U'\U0001F618', "\\U0001F618", 4}, {U'\U0001F44E', "\\U0001F44E", 1},
    {U'\U0001F319', "\\U0001F319", 3}, {U'\U0001F37B', "\\U0001F37B", 2}, {U'\U0001F60F', "\\U0001F60F", 1},
    {U'\U0001F60E', "\\U0001F60E", 1}, {U'\U0001F525', "\\U0001F525", 2}, {U'\U0001F611', "\\U0001F611", 1},
    {U'\U0001F4AA', "\\U0001F4AA", 1}, {U'\U0001F62D', "\\U0001F62D", 1}, {U'\u2764', "\\u2764\\uFE0F", 2},
    {U'\U0001F609', "\\U0001F609", 2},
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_emoji_refs OUT.cpp\n");
    return 2;
  }
  std::string rows;
  int count = 0;
  for (const Entry& e : kEntries) {
    for (int k = 0; k < e.pictures; ++k) {
      const int size = e.pictures == 1 ? 24 : 18 + k * 12 / (e.pictures - 1);
      phone_scene::Canvas canvas(64, 64, {236, 236, 238});
      const auto box = phone_scene::draw_emoji(canvas, e.drawn, 16, 16, size);
      if (!box) {
        std::fprintf(stderr, "the emoji font lacks %s\n", e.text);
        return 1;
      }
      const int x0 = box->x - 2, y0 = box->y - 2, w = box->w + 4, h = box->h + 4;
      std::vector<std::uint8_t> rgb;
      for (int y = y0; y < y0 + h; ++y) {
        for (int x = x0; x < x0 + w; ++x) {
          const std::uint8_t* p = &canvas.rgba[(std::size_t(y) * canvas.width + std::size_t(x)) * 4];
          rgb.insert(rgb.end(), p, p + 3);
        }
      }
      const auto png = game_icons::encode_png_rgb(rgb, std::uint32_t(w), std::uint32_t(h));
      if (!png) return 1;
      rows += "    {\"" + std::string(e.text) + "\", \"" + base::base64_encode(*png) + "\"},\n";
      ++count;
    }
  }
  std::ofstream out(argv[1]);
  out << "// Written by core/tests/phone_read/emoji_refs/make_emoji_refs.cpp from Noto Color Emoji; do not edit.\n"
         "// "
      << count
      << " pictures of 19 emoji drawn on the phone's light bubble at 18 to 30 pixels.\n"
         "#include \"phone_read/emoji.h\"\n\nnamespace phone_read {\n\n"
         "const std::vector<EmojiReference>& emoji_references() {\n"
         "  static const std::vector<EmojiReference> table = {\n"
      << rows << "  };\n  return table;\n}\n\n}  // namespace phone_read\n";
  return out ? 0 : 1;
}

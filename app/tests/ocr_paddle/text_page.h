#pragma once
// A test page of game-like text lines in DejaVu faces at several sizes, on a light and on a dark panel, drawn with
// the shared test text renderer.

#include <cstdint>
#include <string>
#include <vector>

#include "text_render/render.h"

namespace fixture {

// A word as drawn: its text, its ink extent across and the ink extent of its whole line down.
struct DrawnWord {
  std::string text;
  int x = 0, y = 0, w = 0, h = 0;
};

struct DrawnLine {
  std::string text;
  int px = 0;  // font size
  std::vector<DrawnWord> words;
};

struct TextPage {
  text_render::Canvas canvas{1, 1, {}};
  std::vector<DrawnLine> lines;
  std::vector<std::uint8_t> bgra() const;  // 4 bytes a pixel B, G, R, A
  std::vector<std::uint8_t> rgb() const;   // 3 bytes a pixel R, G, B
};

// Lines of several sizes and faces: dark text on a light panel in the left half, light text on a dark panel in the
// right half, over a mid-grey background.
TextPage make_text_page(int width, int height);

// Levenshtein distance between two byte strings.
std::size_t edit_distance(const std::string& a, const std::string& b);

}  // namespace fixture

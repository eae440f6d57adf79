#pragma once
// A test page of game-like text lines in DejaVu faces at several sizes, on a light and on a dark panel.

#include <string>
#include <vector>

#include "text_render.h"

namespace fixture {

struct DrawnLine {
  std::string text;
  std::vector<DrawnWord> words;
};

struct TextPage {
  Canvas canvas{1, 1, {}};
  std::vector<DrawnLine> lines;
};

// Lines of several sizes and faces: dark text on a light panel in the left half, light text on a dark panel in the
// right half, over a mid-grey background.
TextPage make_text_page(int width, int height);

// Levenshtein distance between two byte strings.
std::size_t edit_distance(const std::string& a, const std::string& b);

}  // namespace fixture

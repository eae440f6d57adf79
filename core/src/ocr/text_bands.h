#pragma once
// Searches that look at a picture's brightness instead of at recognised words: bands of light text on a dark backing,
// and the panel (the game's text box) behind a recognised block. Light pixels and row counts: ocr/light_rows.h.

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "ocr/picture.h"

namespace ocr {

// A rectangle around the light text of each band of rows between `min_height` and `max_height` rows high whose text
// sits on a dark backing (median luma 100 or less), the lowest band first.
std::vector<PixelRect> find_text_bands(const RgbaPicture& picture, std::uint32_t min_height, std::uint32_t max_height);

// The edge along a list of positions: the baseline is the middle value of the values at positions 1, 2 and 3; the
// edge is the first of three positions in a row (from position 1 on) whose values differ from the baseline by 14 or
// more. None with fewer than 8 positions or without such a run.
std::optional<std::uint32_t> find_edge(const std::vector<std::uint32_t>& positions,
                                       const std::function<int(std::uint32_t)>& value);

// The upper median of the brightest channel over the rows top .. bottom - 1 of column `col`; 0 without pixels.
int column_median(const RgbaPicture& picture, std::uint32_t col, std::uint32_t top, std::uint32_t bottom);

// The upper median of the brightest channel of row `row` at the columns left, left + 2, ... below `right`; 0 without
// pixels.
int row_median(const RgbaPicture& picture, std::uint32_t row, std::uint32_t left, std::uint32_t right);

// The game's text box around a recognised block (x, y, w, h) with the given text height, in this picture's pixels:
// its left edge must lie 0.3 to 2.5 text heights left of the block; the other sides fall back to mirrored margins
// where no edge is found. None when there is no such panel.
std::optional<PixelRect> find_game_box(const RgbaPicture& picture, const PixelRect& block, std::uint32_t text_height);

}  // namespace ocr

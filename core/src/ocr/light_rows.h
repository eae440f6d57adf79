#pragma once
// Rows of light pixels inside a rectangle of a picture. A light pixel has 299 R + 587 G + 114 B above 164999.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "ocr/picture.h"

namespace ocr {

// One count per row from rect.y to min(rect.y + rect.h, H) - 1: the light pixels of that row in the columns from
// rect.x to min(rect.x + rect.w, W) - 1. Empty for a picture whose bytes do not hold its size.
std::vector<std::uint32_t> row_light_counts(const RgbaPicture& picture, const PixelRect& rect);

}  // namespace ocr

// In namespace speaker: the band measure lives here because the region reader needs it and speaker builds on ocr.
namespace speaker {

// The rows of the rectangle that hold its light text, as (top, height) in picture rows: from the first row with more
// than 3 light pixels to the last row whose count times 4 reaches the largest count g. None when there is no such
// first row, the band would end before it starts, or g is below 4.
std::optional<std::pair<double, double>> ink_band(const ocr::RgbaPicture& picture, const ocr::PixelRect& rect);

}  // namespace speaker

// Where the overlay windows lie over the game's picture, and the labels they go by.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "config/types.h"

namespace overlay {

// A window's rectangle in pixels; x and y from the top-left corner of the game rectangle.
struct WinRect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t w = 0;
  std::int32_t h = 0;
  friend bool operator==(const WinRect&, const WinRect&) = default;
};

// The smallest game picture `overlay_rect` can place a window of this placement on: 20 x 20 for "custom", 50 x 50
// for the others (their clamps have no valid range below that).
bool picture_fits(std::string_view placement, std::int32_t W, std::int32_t H);

// The window of one area over a W x H game picture (fractions of the picture truncated toward zero, NaN read as 0,
// saturating at the 32-bit range). Needs picture_fits(area.placement, W, H).
WinRect overlay_rect(const config::Area& area, std::int32_t W, std::int32_t H);

// Each ASCII letter or digit as it is, every other character (one per character, not per byte) as "_".
std::string label_safe_chars(std::string_view text);

}  // namespace overlay

#pragma once
// Picture search: the part of a window where the picture moves, found from a few pictures of the window taken a
// moment apart, with dark borders trimmed, as a fractional rectangle of the window.

#include <cstdint>
#include <optional>
#include <vector>

#include "ocr/picture.h"

namespace picture_find {

// x, y, w, h as fractions of the picture's width and height.
struct FracRect {
  double x = 0.0, y = 0.0, w = 0.0, h = 0.0;
  bool operator==(const FracRect&) const = default;
};

// A rectangle in pixels.
struct PixRect {
  std::uint32_t x = 0, y = 0, w = 0, h = 0;
  bool operator==(const PixRect&) const = default;
};

// The moving area of the pictures (all of one size, R, G, B, A), or none: fewer than 2 pictures, a first picture
// narrower or lower than 64 pixels, pictures of different sizes or too short for their size, no change, or a changed
// area below 8 % of the 8 x 8 blocks.
std::optional<FracRect> find_moving_area(const std::vector<ocr::RgbaPicture>& pictures);

// One mean luma per 8 x 8 block, row by row, each over the pixels at columns and rows 0, 2, 4, 6 of the block.
std::vector<double> block_luma_means(const ocr::RgbaPicture& picture, std::uint32_t cols, std::uint32_t rows);

// The rectangle cut to the picture, then dark columns (left, then right) and dark rows (top, then bottom) trimmed
// off while the side stays above 16 pixels. A pixel is dark when its luma is below 16.
PixRect trim_dark_borders(const ocr::RgbaPicture& picture, PixRect r);

}  // namespace picture_find

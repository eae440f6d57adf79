#pragma once
// Pictures as the recognition functions take them, and the cut of an area out of a frame.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace ocr {

// A rectangle in pixels: left edge, top edge, width, height.
struct PixelRect {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t w = 0;
  std::uint32_t h = 0;
  bool operator==(const PixelRect&) const = default;
};

// 4 bytes per pixel in the order R, G, B, A, rows top to bottom without padding. `rgba` holds at least
// width * height * 4 bytes for a well-formed picture; every reader checks that before it reads.
struct RgbaPicture {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Whether `byte_len` bytes hold width * height pixels of `bytes_per_pixel` bytes (computed in 64 bits).
constexpr bool picture_fits(std::uint64_t byte_len, std::uint32_t width, std::uint32_t height,
                            std::uint32_t bytes_per_pixel = 4) {
  return static_cast<std::uint64_t>(width) * height * bytes_per_pixel <= byte_len;
}

inline bool picture_fits(const RgbaPicture& p) { return picture_fits(p.rgba.size(), p.width, p.height); }

// Cuts the area (x, y, w, h as fractions of the frame) out of a W x H RGBA frame. A NaN fraction counts as 0; then
// x, y and the far edges x + w, y + h are clamped to [0, 1], and the pixel edges are floor(fraction * size). None
// when the cut is narrower or lower than 8 pixels, or when `byte_len` is shorter than W * H * 4 bytes (64-bit).
std::optional<RgbaPicture> crop_area(const std::uint8_t* rgba, std::uint64_t byte_len, std::uint32_t width,
                                     std::uint32_t height, double x, double y, double w, double h);

}  // namespace ocr

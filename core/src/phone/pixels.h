#pragma once
// Pixel reading of the phone reader: colours, luma and the channel distance. The readers check their coordinates
// against the frame before they call these.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

namespace phone {

// An RGB colour, each channel 0..255.
struct Rgb {
  std::uint32_t r = 0;
  std::uint32_t g = 0;
  std::uint32_t b = 0;
  bool operator==(const Rgb&) const = default;
};

// A colour packed as one number: R | G << 8 | B << 16.
inline std::uint32_t pack(const Rgb& c) { return c.r | c.g << 8 | c.b << 16; }
inline Rgb unpack(std::uint32_t v) { return {v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF}; }

inline const std::uint8_t* pixel_ptr(std::span<const std::uint8_t> frame, std::uint32_t width, std::uint32_t x,
                                     std::uint32_t y) {
  return frame.data() + (static_cast<std::size_t>(y) * width + x) * 4;
}

inline Rgb pixel_at(std::span<const std::uint8_t> frame, std::uint32_t width, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* p = pixel_ptr(frame, width, x, y);
  return {p[0], p[1], p[2]};
}

// floor((3R + 6G + B) / 10).
inline std::uint32_t luma(const Rgb& c) { return (3 * c.r + 6 * c.g + c.b) / 10; }

inline std::uint32_t luma_at(std::span<const std::uint8_t> frame, std::uint32_t width, std::uint32_t x,
                             std::uint32_t y) {
  return luma(pixel_at(frame, width, x, y));
}

// The largest of the three channel differences.
inline std::uint32_t distance(const Rgb& a, const Rgb& b) {
  auto d = [](std::uint32_t u, std::uint32_t v) { return u > v ? u - v : v - u; };
  return std::max({d(a.r, b.r), d(a.g, b.g), d(a.b, b.b)});
}

inline std::uint32_t min_channel(const Rgb& c) { return std::min({c.r, c.g, c.b}); }
inline std::uint32_t spread(const Rgb& c) { return std::max({c.r, c.g, c.b}) - min_channel(c); }

}  // namespace phone

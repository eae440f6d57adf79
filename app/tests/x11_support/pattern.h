// The known picture of a test window: every pixel is a function of its position and a seed, so a captured picture
// can be checked pixel by pixel.
#pragma once

#include <cstdint>

namespace x11_test {

struct Rgb {
  std::uint8_t r, g, b;
};

inline Rgb pattern_pixel(std::uint32_t x, std::uint32_t y, std::uint32_t seed) {
  return Rgb{static_cast<std::uint8_t>(x + seed * 37u), static_cast<std::uint8_t>(y * 3u + seed * 11u),
             static_cast<std::uint8_t>((x >> 3) ^ (y >> 3) ^ seed)};
}

// A seed of this value or above paints the window in one colour: 0xRRGGBB = seed - kSolid.
constexpr std::uint32_t kSolid = 0x1000000u;

inline Rgb window_pixel(std::uint32_t x, std::uint32_t y, std::uint32_t seed) {
  if (seed >= kSolid) {
    const std::uint32_t c = seed - kSolid;
    return Rgb{static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 8), static_cast<std::uint8_t>(c)};
  }
  return pattern_pixel(x, y, seed);
}

}  // namespace x11_test

/*
 * Keeps a frame as RGBA bytes, row after row, which tests paint and then pass on as a plain buffer
 * with its width and height. The constructor fills px with 255 before painting the background, and
 * set writes three bytes of each pixel, so alpha stays 255.
 */
#pragma once
// A frame to paint rectangles on, for the phone tests.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "phone/pixels.h"

namespace phone_test {

struct Paint {
  std::uint32_t w, h;
  std::vector<std::uint8_t> px;
  Paint(std::uint32_t width, std::uint32_t height, phone::Rgb bg = {20, 20, 20})
      : w(width), h(height), px(std::size_t(width) * height * 4, 255) {
    rect(0, 0, w, h, bg);
  }
  void rect(std::int64_t x, std::int64_t y, std::int64_t rw, std::int64_t rh, phone::Rgb c) {
    for (std::int64_t yy = std::max<std::int64_t>(y, 0); yy < std::min<std::int64_t>(y + rh, h); ++yy) {
      for (std::int64_t xx = std::max<std::int64_t>(x, 0); xx < std::min<std::int64_t>(x + rw, w); ++xx) set(xx, yy, c);
    }
  }
  // Does no clipping, unlike rect: x and y must already lie inside the frame.
  void set(std::int64_t x, std::int64_t y, phone::Rgb c) {
    auto* p = &px[(std::size_t(y) * w + std::size_t(x)) * 4];
    p[0] = static_cast<std::uint8_t>(c.r);
    p[1] = static_cast<std::uint8_t>(c.g);
    p[2] = static_cast<std::uint8_t>(c.b);
  }
  // The outline of a rectangle, one pixel wide.
  void frame(std::int64_t x, std::int64_t y, std::int64_t rw, std::int64_t rh, phone::Rgb c) {
    rect(x, y, rw, 1, c);
    rect(x, y + rh - 1, rw, 1, c);
    rect(x, y, 1, rh, c);
    rect(x + rw - 1, y, 1, rh, c);
  }
};

}  // namespace phone_test

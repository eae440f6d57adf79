#pragma once
// Synthetic RGBA frames for the screen tests: every pixel set by a function of its position.

#include <cstdint>
#include <vector>

#include "screens/frame_tests.h"

namespace screens_test {

struct TestFrame {
  std::vector<std::uint8_t> rgba;
  std::uint32_t w = 0, h = 0;

  // A grey frame whose pixel (x, y) has the value f(x, y) in all three channels (so its grey value is f(x, y)).
  template <class F>
  static TestFrame grey(std::uint32_t w, std::uint32_t h, F f) {
    TestFrame t{std::vector<std::uint8_t>(std::size_t(w) * h * 4), w, h};
    for (std::uint32_t y = 0; y < h; ++y) {
      for (std::uint32_t x = 0; x < w; ++x) t.set(x, y, f(x, y));
    }
    return t;
  }
  void set(std::uint32_t x, std::uint32_t y, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    std::uint8_t* p = &rgba[(std::size_t(y) * w + x) * 4];
    p[0] = r, p[1] = g, p[2] = b, p[3] = 255;
  }
  void set(std::uint32_t x, std::uint32_t y, std::uint8_t v) { set(x, y, v, v, v); }
  screens::FrameView view() const { return {rgba, w, h}; }
};

}  // namespace screens_test

// The triangle scaler: exact halvings take a fast path that must give the general path's bytes, and the fixed-point
// sums must stay within a grey level of the filter computed in double precision.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "game_icons/icons.h"

namespace {

// A picture whose neighbouring bytes differ a lot (the sums see every weight), with full 0 and 255 values too.
std::vector<std::uint8_t> busy(std::uint32_t w, std::uint32_t h, std::uint32_t c) {
  std::vector<std::uint8_t> p(static_cast<std::size_t>(w) * h * c);
  std::uint32_t s = 12345;
  for (std::size_t i = 0; i < p.size(); ++i) {
    s = s * 1103515245u + 12345u;
    const std::uint32_t r = (s >> 16) & 0xFF;
    p[i] = static_cast<std::uint8_t>(r < 20 ? 0 : r > 235 ? 255 : r);
  }
  return p;
}

// The filter in double precision, one channel: weights 1 - |distance| / support over the window, normalised.
double reference(const std::vector<std::uint8_t>& p, std::uint32_t w, std::uint32_t h, std::uint32_t c,
                 std::uint32_t out_w, std::uint32_t out_h, std::uint32_t ox, std::uint32_t oy, std::uint32_t ch) {
  auto taps = [](std::uint32_t n_in, std::uint32_t n_out, std::uint32_t i) {
    const double ratio = static_cast<double>(n_in) / n_out, scale = std::max(ratio, 1.0);
    const double centre = (i + 0.5) * ratio;
    std::vector<std::pair<std::uint32_t, double>> t;
    double sum = 0;
    for (std::int64_t j = std::max<std::int64_t>(0, static_cast<std::int64_t>(std::floor(centre - scale)));
         j < std::min<std::int64_t>(n_in, static_cast<std::int64_t>(std::ceil(centre + scale))); ++j) {
      const double v = std::max(0.0, 1.0 - std::abs((j + 0.5 - centre) / scale));
      t.emplace_back(static_cast<std::uint32_t>(j), v);
      sum += v;
    }
    for (auto& [j, v] : t) v /= sum;
    return t;
  };
  double acc = 0;
  for (const auto& [y, wy] : taps(h, out_h, oy))
    for (const auto& [x, wx] : taps(w, out_w, ox)) acc += wy * wx * p[(static_cast<std::size_t>(y) * w + x) * c + ch];
  return acc;
}

TEST(TriangleScaler, HalvingFastPathGivesTheGeneralBytes) {
  struct Case {
    std::uint32_t w, h, c, oc, out_w, out_h;
  };
  const Case cases[] = {
      {384, 216, 4, 3, 192, 108},  // the snapshot's RGBA into RGB
      {64, 40, 4, 4, 32, 20},      // RGBA kept
      {50, 30, 3, 3, 25, 15},      // RGB
      {6, 6, 4, 3, 3, 3},          // the smallest halving with an inner sample
      {400, 90, 4, 3, 200, 60},    // halved across only: the rows take the general path
      {90, 400, 1, 1, 60, 200},    // halved down only, one channel
  };
  for (const Case& k : cases) {
    const auto p = busy(k.w, k.h, k.c);
    const auto fast = game_icons::resize_triangle_pixels(p, k.w, k.h, k.c, k.out_w, k.out_h, k.oc);
    const auto general = game_icons::resize_triangle_pixels_general(p, k.w, k.h, k.c, k.out_w, k.out_h, k.oc);
    ASSERT_EQ(fast.size(), static_cast<std::size_t>(k.out_w) * k.out_h * k.oc);
    EXPECT_EQ(fast, general) << k.w << "x" << k.h << " -> " << k.out_w << "x" << k.out_h;
  }
}

TEST(TriangleScaler, WithinAGreyLevelOfTheExactFilter) {
  struct Case {
    std::uint32_t w, h, out_w, out_h;
  };
  const Case cases[] = {{80, 60, 40, 30}, {97, 53, 31, 17}, {20, 10, 47, 23}, {300, 7, 64, 7}, {5, 5, 1, 1}};
  for (const Case& k : cases) {
    const auto p = busy(k.w, k.h, 4);
    const auto out = game_icons::resize_triangle_pixels(p, k.w, k.h, 4, k.out_w, k.out_h, 4);
    for (std::uint32_t oy = 0; oy < k.out_h; ++oy)
      for (std::uint32_t ox = 0; ox < k.out_w; ++ox)
        for (std::uint32_t ch = 0; ch < 4; ++ch) {
          const double want = reference(p, k.w, k.h, 4, k.out_w, k.out_h, ox, oy, ch);
          const int got = out[(static_cast<std::size_t>(oy) * k.out_w + ox) * 4 + ch];
          ASSERT_LE(std::abs(got - want), 1.0) << k.w << "x" << k.h << " -> " << k.out_w << "x" << k.out_h << " at "
                                               << ox << "," << oy << " channel " << ch;
        }
  }
}

TEST(TriangleScaler, FlatPicturesStayFlat) {
  for (const std::uint8_t v : {std::uint8_t{0}, std::uint8_t{1}, std::uint8_t{128}, std::uint8_t{255}}) {
    const std::vector<std::uint8_t> p(static_cast<std::size_t>(33) * 21 * 3, v);
    for (const auto& [ow, oh] : {std::pair{16u, 10u}, std::pair{11u, 7u}, std::pair{70u, 40u}})
      for (std::uint8_t b : game_icons::resize_triangle_pixels(p, 33, 21, 3, ow, oh)) ASSERT_EQ(b, v) << ow;
  }
}

}  // namespace

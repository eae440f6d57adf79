/*
 * Packs a planar 4:2:0 picture into YUY2, four bytes (Y, U, Y, V) for each pair of pixels, passing
 * every sample through a lookup table that copies it or stretches it to full range. A picture that
 * is empty or whose planes are too short for its strides gives an empty vector.
 */
#include "play/yuy2.h"

#include <algorithm>

namespace ps::play {

namespace {
Yuy2Tables make_tables(bool expand) {
  Yuy2Tables t;
  for (int x = 0; x < 256; ++x) {
    int y = x, c = x;
    if (expand) {
      // The 3971 is 16 * 255 less 109, half the divisor, so luma is rounded: 17 gives 364 / 219 =
      // 1. Values outside 16..235 are clamped.
      y = std::clamp((255 * x - 3971) / 219, 0, 255);
      // The division truncates towards the middle value 128: 16 gives 128 - 127 = 1.
      c = std::clamp(128 + (255 * (x - 128)) / 224, 0, 255);
    }
    t.luma[static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(y);
    t.chroma[static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(c);
  }
  return t;
}
}  // namespace

const Yuy2Tables& yuy2_tables(bool expand) {
  // Each table is built once, on the first call, and the returned reference stays valid.
  static const Yuy2Tables plain = make_tables(false);
  static const Yuy2Tables stretched = make_tables(true);
  return expand ? stretched : plain;
}

std::vector<std::uint8_t> i420_to_yuy2(const decode::DecodedPicture& p, bool expand) {
  const std::size_t w = p.width & ~1u, h = p.height;
  const std::size_t pairs = w / 2;
  if (w == 0 || h == 0) return {};
  const std::size_t crows = (h + 1) / 2;
  if (p.luma_stride < w || p.chroma_stride < pairs) return {};
  // The last row needs only w bytes, not a full stride. The zero check above keeps h - 1 from
  // wrapping.
  if (p.y.size() < (h - 1) * p.luma_stride + w) return {};
  if (p.u.size() < (crows - 1) * p.chroma_stride + pairs || p.v.size() < (crows - 1) * p.chroma_stride + pairs) {
    return {};
  }
  const Yuy2Tables& t = yuy2_tables(expand);
  std::vector<std::uint8_t> out(h * w * 2);
  for (std::size_t r = 0; r < h; ++r) {
    const std::uint8_t* y = p.y.data() + r * p.luma_stride;
    // Two picture rows share one chroma row: rows 0 and 1 read row 0.
    const std::uint8_t* u = p.u.data() + (r / 2) * p.chroma_stride;
    const std::uint8_t* v = p.v.data() + (r / 2) * p.chroma_stride;
    std::uint8_t* o = out.data() + r * w * 2;
    for (std::size_t k = 0; k < pairs; ++k) {
      o[4 * k] = t.luma[y[2 * k]];
      o[4 * k + 1] = t.chroma[u[k]];
      o[4 * k + 2] = t.luma[y[2 * k + 1]];
      o[4 * k + 3] = t.chroma[v[k]];
    }
  }
  return out;
}

}  // namespace ps::play

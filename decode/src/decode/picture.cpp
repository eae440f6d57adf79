/*
 * Copies decoder-owned planes into a DecodedPicture that owns its bytes. Both entry points first
 * have rows_fit check the planes and read pixels only after that, so a bad stride or a short plane
 * ends as an error. nv12_to_i420 packs the rows and splits the chroma; copy_i420 keeps the
 * strides.
 */
#include "decode/picture.h"

#include <cstring>

namespace decode {

namespace {

// Whether `rows` rows of `row_bytes` at `stride` lie inside the plane.
bool rows_fit(const Plane& p, std::size_t rows, std::size_t row_bytes) {
  if (rows == 0) return true;
  if (p.stride < row_bytes) return false;
  // The last row needs only row_bytes, not a full stride: with 3 rows of 4 bytes at stride 6 the
  // last one starts at 12, so 16 bytes are enough, not 18. Dividing back exposes a product that
  // wrapped around.
  const std::size_t last = (rows - 1) * p.stride;
  if (rows - 1 != 0 && last / (rows - 1) != p.stride) return false;
  return last <= p.bytes.size() && row_bytes <= p.bytes.size() - last;
}

}  // namespace

base::Result<DecodedPicture> nv12_to_i420(Plane luma, Plane chroma, std::uint32_t width, std::uint32_t height) {
  const std::size_t cw = (std::size_t{width} + 1) / 2, ch = (std::size_t{height} + 1) / 2;
  if (!rows_fit(luma, height, width)) return base::Error("picture: the luma rows don't fit their plane");
  if (!rows_fit(chroma, ch, 2 * cw)) return base::Error("picture: the chroma rows don't fit their plane");
  DecodedPicture p;
  p.width = width;
  p.height = height;
  p.luma_stride = width;
  p.chroma_stride = cw;
  p.y.resize(std::size_t{width} * height);
  p.u.resize(cw * ch);
  p.v.resize(cw * ch);
  for (std::size_t r = 0; r < height; ++r) {
    std::memcpy(p.y.data() + r * width, luma.bytes.data() + r * luma.stride, width);
  }
  for (std::size_t r = 0; r < ch; ++r) {
    const std::uint8_t* src = chroma.bytes.data() + r * chroma.stride;
    std::uint8_t* u = p.u.data() + r * cw;
    std::uint8_t* v = p.v.data() + r * cw;
    for (std::size_t k = 0; k < cw; ++k) {
      u[k] = src[2 * k];
      v[k] = src[2 * k + 1];
    }
  }
  return p;
}

base::Result<DecodedPicture> copy_i420(Plane y, Plane u, Plane v, std::uint32_t width, std::uint32_t height) {
  const std::size_t cw = (std::size_t{width} + 1) / 2, ch = (std::size_t{height} + 1) / 2;
  if (!rows_fit(y, height, width)) return base::Error("picture: the luma rows don't fit their plane");
  // DecodedPicture has one chroma_stride for both planes, so unequal strides can't be kept.
  if (!rows_fit(u, ch, cw) || !rows_fit(v, ch, cw) || u.stride != v.stride) {
    return base::Error("picture: the chroma rows don't fit their planes");
  }
  DecodedPicture p;
  p.width = width;
  p.height = height;
  p.luma_stride = y.stride;
  p.chroma_stride = u.stride;
  // height rows at the stride; the last row only as far as the plane reaches.
  auto take = [](const Plane& pl, std::size_t rows, std::vector<std::uint8_t>& out) {
    // A plane of 16 bytes with 3 rows at stride 6 gives 16 copied bytes and 2 zeros, so each row
    // has its full stride.
    const std::size_t n = std::min(rows * pl.stride, pl.bytes.size());
    out.assign(pl.bytes.begin(), pl.bytes.begin() + static_cast<std::ptrdiff_t>(n));
    out.resize(rows * pl.stride);
  };
  take(y, height, p.y);
  take(u, ch, p.u);
  take(v, ch, p.v);
  return p;
}

}  // namespace decode

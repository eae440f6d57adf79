/*
 * Cuts rectangles out of an RGBA frame and turns them into small PNG pictures. cut_phone_image
 * clips, copies, scales and encodes one rectangle; first_png_data_url tries a list in order and
 * stops at the first that can be cut.
 */
#include "phone/cut_image.h"

#include <algorithm>

#include "game_icons/picture_codec.h"
#include "resample/resample.h"

namespace phone {

std::optional<std::vector<std::uint8_t>> cut_phone_image(std::span<const std::uint8_t> rgba, std::uint32_t w,
                                                         std::uint32_t h, std::int64_t ox, std::int64_t oy,
                                                         std::int64_t rx, std::int64_t ry, std::int64_t rw,
                                                         std::int64_t rh, std::uint32_t target_h) {
  if (static_cast<std::uint64_t>(w) * h * 4 > rgba.size() || target_h == 0) return std::nullopt;
  // An origin past the right or bottom edge is pulled back to that edge, which leaves a size of 0
  // and is refused below.
  const std::int64_t x0 = std::min<std::int64_t>(std::max<std::int64_t>(ox + rx, 0), w);
  const std::int64_t y0 = std::min<std::int64_t>(std::max<std::int64_t>(oy + ry, 0), h);
  const std::int64_t cw64 = std::clamp<std::int64_t>(std::min<std::int64_t>(rw, w - x0), 0, w);
  const std::int64_t ch64 = std::clamp<std::int64_t>(std::min<std::int64_t>(rh, h - y0), 0, h);
  if (cw64 <= 3 || ch64 <= 3) return std::nullopt;
  const auto cw = static_cast<std::uint32_t>(cw64), ch = static_cast<std::uint32_t>(ch64);
  std::vector<std::uint8_t> cut(static_cast<std::size_t>(cw) * ch * 4);
  for (std::uint32_t y = 0; y < ch; ++y) {
    const std::uint8_t* src = rgba.data() + ((static_cast<std::size_t>(y0) + y) * w + static_cast<std::size_t>(x0)) * 4;
    std::uint8_t* dst = cut.data() + static_cast<std::size_t>(y) * cw * 4;
    std::copy_n(src, static_cast<std::size_t>(cw) * 4, dst);
    // Alpha is set before scaling, so the filter mixes opaque pixels only.
    for (std::uint32_t x = 0; x < cw; ++x) dst[x * 4 + 3] = 255;
  }
  // A 100 x 50 cut at height 40 becomes 80 wide. A 4 x 400 cut would round down to 0 and is raised
  // to 1.
  const auto out_w = static_cast<std::uint32_t>(
      std::clamp<std::uint64_t>(static_cast<std::uint64_t>(target_h) * cw / ch, 1, UINT32_MAX));
  const std::vector<std::uint8_t> scaled = resample::resize(cut, cw, ch, 4, out_w, target_h, resample::Filter::triangle);
  return game_icons::encode_png(scaled, out_w, target_h);
}

std::optional<std::string> first_png_data_url(std::span<const std::uint8_t> rgba, std::uint32_t w, std::uint32_t h,
                                              const std::vector<CutRect>& rects) {
  for (const CutRect& r : rects) {
    // The rectangle is already in frame pixels, so its position goes in as the origin with a zero
    // offset. One that cannot be cut just passes the turn to the next.
    if (auto png = cut_phone_image(rgba, w, h, r.x, r.y, 0, 0, r.w, r.h, 40)) return game_icons::png_data_url(*png);
  }
  return std::nullopt;
}

}  // namespace phone

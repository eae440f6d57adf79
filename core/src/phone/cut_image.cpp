#include "phone/cut_image.h"

#include <algorithm>
#include <cmath>

#include "game_icons/icons.h"
#include "game_icons/picture_codec.h"

namespace phone {

std::optional<std::vector<std::uint8_t>> cut_phone_image(std::span<const std::uint8_t> rgba, std::uint32_t w,
                                                         std::uint32_t h, std::int64_t ox, std::int64_t oy,
                                                         std::int64_t rx, std::int64_t ry, std::int64_t rw,
                                                         std::int64_t rh, std::uint32_t target_h) {
  if (static_cast<std::uint64_t>(w) * h * 4 > rgba.size() || target_h == 0) return std::nullopt;
  const std::int64_t x0 = std::clamp<std::int64_t>(ox + rx, 0, w), y0 = std::clamp<std::int64_t>(oy + ry, 0, h);
  const std::int64_t x1 = std::clamp<std::int64_t>(ox + rx + rw, 0, w), y1 = std::clamp<std::int64_t>(oy + ry + rh, 0, h);
  if (x1 - x0 <= 3 || y1 - y0 <= 3) return std::nullopt;
  const auto cw = static_cast<std::uint32_t>(x1 - x0), ch = static_cast<std::uint32_t>(y1 - y0);
  std::vector<std::uint8_t> cut(static_cast<std::size_t>(cw) * ch * 4);
  for (std::uint32_t y = 0; y < ch; ++y) {
    const std::uint8_t* src = rgba.data() + ((static_cast<std::size_t>(y0) + y) * w + static_cast<std::size_t>(x0)) * 4;
    std::copy_n(src, static_cast<std::size_t>(cw) * 4, cut.data() + static_cast<std::size_t>(y) * cw * 4);
  }
  const auto out_w = static_cast<std::uint32_t>(
      std::max<double>(1.0, std::round(static_cast<double>(cw) * target_h / static_cast<double>(ch))));
  const std::vector<std::uint8_t> scaled = game_icons::resize_triangle(cut, cw, ch, out_w, target_h);
  return game_icons::encode_png(scaled, out_w, target_h);
}

}  // namespace phone

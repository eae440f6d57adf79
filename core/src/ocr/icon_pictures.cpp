/*
 * Turns a box of an RGBA frame into a PNG data URL with the icon opaque and its surroundings
 * transparent. Both entry points take the median of the box's outer pixels as the background,
 * build a per-pixel icon test from it and hand that test to masked_picture, which computes the
 * alpha and encodes. A box that fails the checks, or a failed encoding, gives no value.
 */
#include "ocr/icon_pictures.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "base/median.h"
#include "game_icons/picture_codec.h"

namespace ocr {
namespace {

inline const std::uint8_t* pixel(const RgbaPicture& p, std::uint32_t x, std::uint32_t y) {
  return &p.rgba[(static_cast<std::size_t>(y) * p.width + x) * 4];
}

inline std::uint8_t brightness(const std::uint8_t* p) { return std::max({p[0], p[1], p[2]}); }

// The box's pixels copied out with the row mask of `is_icon` as alpha, encoded as a PNG data URL.
template <class IsIcon>
std::optional<std::string> masked_picture(const RgbaPicture& picture, std::uint32_t x0, std::uint32_t y0,
                                          std::uint32_t x1, std::uint32_t y1, IsIcon is_icon) {
  const std::uint32_t bw = x1 - x0, bh = y1 - y0;
  std::vector<std::uint8_t> out(static_cast<std::size_t>(bw) * bh * 4);
  for (std::uint32_t r = 0; r < bh; ++r) {
    // Signed, so that -1 can stand for a row in which no icon pixel was found; such a row keeps
    // alpha 0 throughout.
    std::int64_t first = -1, last = -1;
    for (std::uint32_t c = 0; c < bw; ++c) {
      const std::uint8_t* p = pixel(picture, x0 + c, y0 + r);
      std::uint8_t* q = &out[(static_cast<std::size_t>(r) * bw + c) * 4];
      q[0] = p[0];
      q[1] = p[1];
      q[2] = p[2];
      q[3] = 0;
      if (is_icon(p)) {
        if (first < 0) first = c;
        last = c;
      }
    }
    if (first < 0) continue;
    // With icon pixels at columns 3, 5 and 7 of a 10 wide box, columns 3 to 7 become opaque and
    // columns 2 and 8 get alpha 110. A span that touches the box edge gets no soft pixel on that
    // side.
    for (std::int64_t c = first; c <= last; ++c) out[(static_cast<std::size_t>(r) * bw + c) * 4 + 3] = 255;
    if (first > 0) out[(static_cast<std::size_t>(r) * bw + first - 1) * 4 + 3] = 110;
    if (last + 1 < bw) out[(static_cast<std::size_t>(r) * bw + last + 1) * 4 + 3] = 110;
  }
  const auto png = game_icons::encode_png(out, bw, bh);
  if (!png) return std::nullopt;
  return game_icons::png_data_url(*png);
}

// The outer pixels of the box: rows y0 and y1 - 1 over all columns, then columns x0 and x1 - 1 over all rows.
template <class Take>
void border_pixels(const RgbaPicture& picture, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1,
                   Take take) {
  // The box must not be empty, or y1 - 1 and x1 - 1 would fall outside it. Corner pixels are taken
  // by both loops and so count twice in the median.
  for (std::uint32_t c = x0; c < x1; ++c) {
    take(pixel(picture, c, y0));
    take(pixel(picture, c, y1 - 1));
  }
  for (std::uint32_t r = y0; r < y1; ++r) {
    take(pixel(picture, x0, r));
    take(pixel(picture, x1 - 1, r));
  }
}

}  // namespace

std::optional<std::string> icon_data_url(const RgbaPicture& picture, std::uint32_t x, std::uint32_t y, std::uint32_t w,
                                         std::uint32_t h, std::uint8_t threshold) {
  if (!picture_fits(picture)) return std::nullopt;
  const std::int64_t W = picture.width, H = picture.height;
  // The sums are done in 64 bits: x = 1 gives -1, which is clamped to 0, where unsigned 32-bit
  // arithmetic would wrap round to a huge value.
  const std::int64_t x0 = std::max<std::int64_t>(std::int64_t{x} - 2, 0);
  const std::int64_t y0 = std::max<std::int64_t>(std::int64_t{y} - 2, 0);
  const std::int64_t x1 = std::min<std::int64_t>(std::int64_t{x} + w + 2, W);
  const std::int64_t y1 = std::min<std::int64_t>(std::int64_t{y} + h + 2, H);
  if (x0 >= x1 || y0 >= y1) return std::nullopt;
  const auto bx0 = static_cast<std::uint32_t>(x0), by0 = static_cast<std::uint32_t>(y0);
  const auto bx1 = static_cast<std::uint32_t>(x1), by1 = static_cast<std::uint32_t>(y1);
  if (threshold == 0) return cut_icon_by_colour(picture, bx0, by0, bx1, by1);

  std::uint8_t peak = 0;
  for (std::uint32_t r = by0; r < by1; ++r)
    for (std::uint32_t c = bx0; c < bx1; ++c) peak = std::max(peak, brightness(pixel(picture, c, r)));
  std::vector<std::uint8_t> border;
  border_pixels(picture, bx0, by0, bx1, by1, [&](const std::uint8_t* p) { border.push_back(brightness(p)); });
  const int level = base::upper_median(border);
  // A border level of 100 needs a peak of 140. From 216 on, level + 40 would exceed what a byte
  // can hold, so the need stays at 255.
  const int need = level >= 216 ? 255 : level + 40;
  if (peak < need) return std::nullopt;
  // With peak 200, level 100 and threshold 220 the cut is min(220, 150) = 150. The midpoint keeps
  // a dim icon from vanishing under a threshold above its own peak.
  const int cut = std::min<int>(threshold, (peak + level) / 2);
  return masked_picture(picture, bx0, by0, bx1, by1, [cut](const std::uint8_t* p) { return brightness(p) > cut; });
}

std::optional<std::string> cut_icon_by_colour(const RgbaPicture& picture, std::uint32_t x0, std::uint32_t y0,
                                              std::uint32_t x1, std::uint32_t y1) {
  if (x0 >= x1 || y0 >= y1) return std::nullopt;
  // Pixels beyond the picture cannot be read, so such a box gives no picture.
  if (x1 > picture.width || y1 > picture.height || !picture_fits(picture)) return std::nullopt;
  std::vector<std::uint8_t> ch[3];
  border_pixels(picture, x0, y0, x1, y1, [&](const std::uint8_t* p) {
    for (int c = 0; c < 3; ++c) ch[c].push_back(p[c]);
  });
  int bg[3];
  for (int c = 0; c < 3; ++c) bg[c] = base::upper_median(ch[c]);
  auto is_icon = [&bg](const std::uint8_t* p) {
    // One channel is enough: against a background of (20, 20, 20) the pixel (20, 57, 20) differs
    // by 37 and is icon, while (20, 56, 20) is not.
    return std::max({std::abs(p[0] - bg[0]), std::abs(p[1] - bg[1]), std::abs(p[2] - bg[2])}) > 36;
  };
  bool any = false;
  for (std::uint32_t r = y0; r < y1 && !any; ++r)
    for (std::uint32_t c = x0; c < x1 && !any; ++c) any = is_icon(pixel(picture, c, r));
  if (any) return masked_picture(picture, x0, y0, x1, y1, is_icon);
  // Without this case every row would be left fully transparent. A test that accepts each pixel
  // makes the span of every row the whole box width.
  return masked_picture(picture, x0, y0, x1, y1, [](const std::uint8_t*) { return true; });
}

}  // namespace ocr

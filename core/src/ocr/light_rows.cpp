/*
 * Counts the light pixels in each row of a clipped rectangle, then turns those counts into the
 * band of rows that holds the text. An empty count list stands for a picture that does not fit its
 * size or a rectangle with no rows inside it, and gives no band.
 */
#include "ocr/light_rows.h"

#include <algorithm>

namespace ocr {

std::vector<std::uint32_t> row_light_counts(const RgbaPicture& picture, const PixelRect& rect) {
  std::vector<std::uint32_t> counts;
  if (!picture_fits(picture)) return counts;
  const std::uint64_t W = picture.width, H = picture.height;
  const std::uint64_t x0 = rect.x, y0 = rect.y;
  const std::uint64_t x1 = std::min<std::uint64_t>(x0 + rect.w, W);
  const std::uint64_t y1 = std::min<std::uint64_t>(y0 + rect.h, H);
  if (y1 <= y0) return counts;
  counts.reserve(y1 - y0);
  for (std::uint64_t y = y0; y < y1; ++y) {
    std::uint32_t n = 0;
    const std::uint8_t* row = picture.rgba.data() + y * W * 4;
    for (std::uint64_t x = x0; x < x1; ++x) {
      const std::uint8_t* p = row + x * 4;
      // The weights add up to 1000, so the sum stays in 32 bits: a grey of 165 gives 165000 and
      // counts, one of 164 gives 164000 and does not.
      if (299u * p[0] + 587u * p[1] + 114u * p[2] > 164999u) ++n;
    }
    counts.push_back(n);
  }
  return counts;
}

}  // namespace ocr

namespace speaker {

std::optional<std::pair<double, double>> ink_band(const ocr::RgbaPicture& picture, const ocr::PixelRect& rect) {
  const auto counts = ocr::row_light_counts(picture, rect);
  if (counts.empty()) return std::nullopt;
  const std::uint32_t g = *std::max_element(counts.begin(), counts.end());
  std::optional<std::size_t> start;
  for (std::size_t i = 0; i < counts.size(); ++i) {
    if (counts[i] > 3) {
      start = i;
      break;
    }
  }
  std::optional<std::size_t> end;
  for (std::size_t i = counts.size(); i-- > 0;) {
    // The bottom edge scales with the fullest row: with g = 40 a row of 10 light pixels can end
    // the band, a row of 9 cannot.
    if (static_cast<std::uint64_t>(counts[i]) * 4 >= g) {
      end = i;
      break;
    }
  }
  if (!start || !end || *start > *end || g < 4) return std::nullopt;
  return std::make_pair(static_cast<double>(rect.y) + static_cast<double>(*start),
                        static_cast<double>(*end - *start + 1));
}

}  // namespace speaker

#include "pagescript/orderings.h"

#include <algorithm>
#include <array>

#include "order/counting_sort.h"

namespace pagescript {

void sort_colours_by_distance(std::vector<PixelColour>& colours, const Rgb& reference) {
  // A frame's colours (channels 0..255) pack into 32 bits, so the list is rewritten in place from a packed copy. The
  // distance of such a colour is three table reads; a table entry above 765 (a reference far outside 0..255) leaves
  // the sum above 765 too, and the list goes to the comparison sort.
  std::array<std::array<std::uint16_t, 256>, 3> far{};
  const std::int64_t ref[3] = {reference.r, reference.g, reference.b};
  for (std::size_t c = 0; c < 3; ++c) {
    for (std::int64_t v = 0; v < 256; ++v) {
      const std::int64_t d = v > ref[c] ? v - ref[c] : ref[c] - v;
      far[c][static_cast<std::size_t>(v)] = static_cast<std::uint16_t>(std::min<std::int64_t>(d, 766));
    }
  }
  order::stable_sort_by_small_key_packed<std::uint32_t>(
      colours, cmp::colours_by_distance{reference}, 766,
      [&far](const PixelColour& c) -> std::uint32_t {
        const std::uint32_t d = far[0][static_cast<std::size_t>(c.r)] + far[1][static_cast<std::size_t>(c.g)] +
                                far[2][static_cast<std::size_t>(c.b)];
        return d > 765 ? 766u : 765 - d;
      },
      [](const PixelColour& c, std::uint32_t& p) {
        auto byte = [](std::int32_t v) { return v >= 0 && v <= 255; };
        if (!byte(c.r) || !byte(c.g) || !byte(c.b)) return false;
        p = static_cast<std::uint32_t>(c.r) | static_cast<std::uint32_t>(c.g) << 8 | static_cast<std::uint32_t>(c.b) << 16;
        return true;
      },
      [](std::uint32_t p) {
        return PixelColour{static_cast<std::int32_t>(p & 0xFF), static_cast<std::int32_t>((p >> 8) & 0xFF),
                           static_cast<std::int32_t>(p >> 16)};
      });
}

}  // namespace pagescript

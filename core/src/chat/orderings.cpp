#include "chat/orderings.h"

#include <algorithm>

#include "order/counting_sort.h"

namespace chat {

void sort_rects_by_row(std::vector<ocr::PixelRect>& rects, std::uint32_t size) {
  std::stable_sort(rects.begin(), rects.end(), cmp::rects_by_row{size});
}

void sort_rgb_by_brightness(std::vector<Rgb8>& pixels) {
  order::stable_sort_by_small_key(pixels, cmp::rgb_by_brightness{}, 766, cmp::rgb_by_brightness::key);
}

void sort_rgb_by_channel_l139(std::vector<Rgb8>& colours, int channel) {
  const cmp::rgb_by_channel by{channel};
  // A counting sort is one valid order among those an unstable sort may give, and linear in the list's length.
  order::stable_sort_by_small_key(colours, by, 256, [&by](const Rgb8& c) { return by.key(c); });
}

}  // namespace chat

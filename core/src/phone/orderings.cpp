#include "phone/orderings.h"

#include <algorithm>

namespace phone {

void sort_points_yx(std::vector<Rect>& rects) { std::stable_sort(rects.begin(), rects.end(), cmp::points_yx{}); }

void sort_rgb_by_channel_l64(std::vector<Rgb>& colours, int channel) {
  const cmp::rgb_by_channel by{channel};
  if (colours.size() <= 20) {
    std::stable_sort(colours.begin(), colours.end(), by);
  } else {
    std::nth_element(colours.begin(), colours.begin() + static_cast<std::ptrdiff_t>(colours.size() / 2),
                     colours.end(), by);
  }
}

void sort_rgb_by_distance(std::vector<Rgb>& colours, const Rgb& reference) {
  std::stable_sort(colours.begin(), colours.end(), cmp::rgb_by_distance{reference});
}

}  // namespace phone

#include "phone/orderings.h"

#include <algorithm>

#include "order/counting_sort.h"
#include "phone/items.h"

namespace phone {

void sort_points_yx(std::vector<Rect>& rects) { std::stable_sort(rects.begin(), rects.end(), cmp::points_yx{}); }
void sort_points_yx(std::vector<ocr::PixelRect>& rects) {
  std::stable_sort(rects.begin(), rects.end(), cmp::points_yx{});
}

void sort_rgb_by_channel_l64(std::vector<Rgb>& colours, int channel) {
  const cmp::rgb_by_channel by{channel};
  order::stable_sort_by_small_key(colours, by, 256, [&by](const Rgb& c) { return by.key(c); });
}

void sort_rgb_by_distance(std::vector<Rgb>& colours, const Rgb& reference) {
  // Farthest first: the key counts down from the largest distance, 255.
  order::stable_sort_by_small_key(colours, cmp::rgb_by_distance{reference}, 256,
                                  [&reference](const Rgb& c) -> std::uint32_t {
                                    const std::uint32_t d = distance(c, reference);
                                    return d > 255 ? 256 : 255 - d;  // 256: beyond the table, compared instead
                                  });
}

void sort_groups_by_mid_y_l1554(std::vector<WordGroup>& groups) {
  std::stable_sort(groups.begin(), groups.end(), cmp::groups_by_mid_y{});
}

void sort_records_by_key(std::vector<PhoneItem>& pieces) {
  std::stable_sort(pieces.begin(), pieces.end(), cmp::records_by_key{});
}

void sort_by_u32_at8(std::vector<PhoneAvatar>& pictures) {
  std::stable_sort(pictures.begin(), pictures.end(), cmp::u32_at8{});
}

}  // namespace phone

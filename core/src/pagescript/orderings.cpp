#include "pagescript/orderings.h"

#include "order/counting_sort.h"

namespace pagescript {

void sort_colours_by_distance(std::vector<PixelColour>& colours, const Rgb& reference) {
  // Distances 765 down to 0 fill table slots 0 up to 765; a farther colour sends the list to the comparison sort.
  order::stable_sort_by_small_key(colours, cmp::colours_by_distance{reference}, 766,
                                  [&reference](const PixelColour& c) -> std::uint64_t {
                                    const std::int64_t d = colour_distance(c, reference);
                                    return d > 765 ? 766u : static_cast<std::uint64_t>(765 - d);
                                  });
}

}  // namespace pagescript

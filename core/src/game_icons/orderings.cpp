/*
 * Sorts in place under a total order, so even NaN values get a fixed place and cannot break the
 * sort.
 */
#include "game_icons/orderings.h"

#include <algorithm>

namespace game_icons {

void sort_scores_desc(std::vector<IconScore>& scores) {
  std::stable_sort(scores.begin(), scores.end(), cmp::score_desc{});
}

void sort_border_lumas(std::vector<float>& lumas) { std::stable_sort(lumas.begin(), lumas.end(), cmp::f32_total{}); }

}  // namespace game_icons

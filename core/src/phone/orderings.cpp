#include "phone/orderings.h"

#include <algorithm>

namespace phone {

void sort_points_yx(std::vector<Rect>& rects) { std::stable_sort(rects.begin(), rects.end(), cmp::points_yx{}); }

}  // namespace phone

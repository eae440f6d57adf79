/*
 * Sorts the reader's points and line records in place; since the sorts are stable, elements with
 * equal keys keep the order they came in.
 */
#include "ocr_paddle/order.h"

#include <algorithm>

#include "order/total_order.h"

namespace ocr_paddle {

void sort_points_by_x(std::vector<Point64>& points) {
  std::stable_sort(points.begin(), points.end(),
                   [](const Point64& a, const Point64& b) { return order::total_less(a.x, b.x); });
}

void sort_lines_by_mid_y(std::vector<LineRecord>& lines) {
  // The centre is recomputed in each comparison: top 10 with bh 20 gives 20, so it sorts after top
  // 14 with bh 8, which gives 18.
  std::stable_sort(lines.begin(), lines.end(), [](const LineRecord& a, const LineRecord& b) {
    return order::total_less(a.top + a.bh / 2.0, b.top + b.bh / 2.0);
  });
}

void sort_row_by_left(std::vector<LineRecord>& lines) {
  std::stable_sort(lines.begin(), lines.end(),
                   [](const LineRecord& a, const LineRecord& b) { return order::total_less(a.left, b.left); });
}

}  // namespace ocr_paddle

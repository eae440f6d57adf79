/*
 * Sorts the marks in place by number, stably.
 */
#include "translate/orderings.h"

#include <algorithm>

namespace translate {

void sort_by_i64(std::vector<MarkRecord>& marks) { std::stable_sort(marks.begin(), marks.end(), cmp::by_i64{}); }

}  // namespace translate

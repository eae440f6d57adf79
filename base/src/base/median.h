#pragma once

// The median of a list of values as the tree takes it: the upper median, the element at index n / 2 of the values in
// ascending order. For an odd count that is the middle value, for an even count the upper of the two middle ones; no
// mean of the two is taken, so the result is always one of the values and keeps their type.

#include <algorithm>
#include <cstddef>
#include <functional>
#include <vector>

namespace base {

// The upper median of `values` ordered by `less` (a strict weak order); the values are reordered. None: T{}.
template <class T, class Less = std::less<>>
T upper_median(std::vector<T>& values, Less less = {}) {
  if (values.empty()) return T{};
  const auto mid = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), mid, values.end(), less);
  return *mid;
}

// The same of values that are already in ascending order. None: T{}.
template <class T>
T upper_median_of_sorted(const std::vector<T>& sorted) {
  return sorted.empty() ? T{} : sorted[sorted.size() / 2];
}

}  // namespace base

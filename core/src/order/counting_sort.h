#pragma once
// A stable sort for lists whose key is a small unsigned integer (a pixel's brightness or a colour distance): a
// counting sort in linear time that gives exactly the order of std::stable_sort under the matching comparison.
//
//   order::stable_sort_by_small_key(pixels, cmp::brightness{}, 766, [](const Rgb8& p) { return p.r + p.g + p.b; });
//
// `key(x)` must agree with `less`: less(a, b) exactly when key(a) < key(b). Short lists, and lists holding a key of
// `key_count` or more, are sorted by std::stable_sort with `less` instead.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace order {

// Below this length the comparison sort is as fast as counting, and needs no table.
inline constexpr std::size_t kCountingSortFrom = 256;

template <class T, class Less, class Key>
void stable_sort_by_small_key(std::vector<T>& v, Less less, std::size_t key_count, Key key) {
  if (v.size() < kCountingSortFrom || key_count == 0) {
    std::stable_sort(v.begin(), v.end(), less);
    return;
  }
  std::vector<std::size_t> start(key_count + 1, 0);
  for (const T& x : v) {
    const auto k = static_cast<std::size_t>(key(x));
    if (k >= key_count) {  // outside the table: the comparison sort handles every key
      std::stable_sort(v.begin(), v.end(), less);
      return;
    }
    ++start[k + 1];
  }
  for (std::size_t k = 1; k <= key_count; ++k) start[k] += start[k - 1];
  std::vector<T> out(v.size());
  for (T& x : v) out[start[static_cast<std::size_t>(key(x))]++] = std::move(x);
  v.swap(out);
}

}  // namespace order

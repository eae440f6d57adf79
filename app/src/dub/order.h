#pragma once
// The order of the dubbing entries: by time.

#include <algorithm>
#include <cstdint>
#include <vector>

namespace dub {

// Ascending time (signed 64-bit); equal times keep their order. `time_of` gives an entry's time.
template <class T, class TimeOf>
void sort_by_time(std::vector<T>& entries, TimeOf time_of) {
  std::stable_sort(entries.begin(), entries.end(), [&](const T& a, const T& b) {
    return static_cast<std::int64_t>(time_of(a)) < static_cast<std::int64_t>(time_of(b));
  });
}

}  // namespace dub

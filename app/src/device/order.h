#pragma once
// The order of a capture card's format candidates: best score first.

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace device {

// (score, index) pairs: score descending, equal scores by index ascending.
inline void sort_formats(std::vector<std::pair<std::int64_t, std::uint64_t>>& candidates) {
  std::stable_sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first > b.first;
    return a.second < b.second;
  });
}

}  // namespace device

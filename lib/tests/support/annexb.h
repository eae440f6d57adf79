// Units of an Annex B stream (H.264/HEVC).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace test_support {

// NAL units of an Annex B stream (3- or 4-byte start codes), without their start codes.
inline std::vector<std::vector<uint8_t>> split_annexb(const uint8_t *d, size_t n) {
  std::vector<std::vector<uint8_t>> out;
  size_t i = 0, start = SIZE_MAX;
  while (i + 3 <= n) {
    if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1) {
      if (start != SIZE_MAX) {
        size_t end = i;
        while (end > start && d[end - 1] == 0) end--;
        out.emplace_back(d + start, d + end);
      }
      i += 3;
      start = i;
    } else {
      i++;
    }
  }
  if (start != SIZE_MAX && start < n) out.emplace_back(d + start, d + n);
  return out;
}

}  // namespace test_support

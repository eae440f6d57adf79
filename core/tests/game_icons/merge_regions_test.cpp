// The merge of close bright regions against the plain procedure (restart from the first region after each merge).
#include <gtest/gtest.h>

#include <random>

#include "ocr/icon_rows.h"

namespace {

// Each merge folds the later region into the earlier one's slot and starts the scan again; it also
// removes one region, so the loop ends.
void merge_by_restarting(std::vector<ocr::BrightRegion>& regions, double mh) {
  const double limit = 2.5 * mh;
  // Both partners must pass, so a merged box can grow out of further merging: with mh 4 the limit
  // is 10, and two touching 6-wide boxes become 12 wide.
  auto small = [&](const ocr::BrightRegion& r) { return r.width() <= limit && r.height() <= limit; };
  for (bool merged = true; merged;) {
    merged = false;
    for (std::size_t i = 0; i < regions.size() && !merged; ++i) {
      for (std::size_t j = i + 1; j < regions.size() && !merged; ++j) {
        auto& a = regions[i];
        const auto& b = regions[j];
        // Ends are inclusive, so + 2 allows one empty pixel between boxes: x1 = 5 reaches x0 = 7
        // but not 8.
        if (small(a) && small(b) && b.x0 <= a.x1 + 2 && a.x0 <= b.x1 + 2 && a.y0 <= b.y1 + 2 && b.y0 <= a.y1 + 2) {
          a = {std::min(a.x0, b.x0), std::max(a.x1, b.x1), std::min(a.y0, b.y0), std::max(a.y1, b.y1),
               a.count + b.count};
          // The erase shifts later regions down, so both loops stop on merged before b is used
          // again.
          regions.erase(regions.begin() + static_cast<std::ptrdiff_t>(j));
          merged = true;
        }
      }
    }
  }
}

TEST(MergeRegions, SameResultAsRestartingAfterEachMerge) {
  // The fixed seed makes a failing round repeatable.
  std::mt19937 rng(15);
  for (int round = 0; round < 3000; ++round) {
    const double mh = 4 + rng() % 12;
    const int n = 1 + static_cast<int>(rng() % 25);
    const int spread = 20 + static_cast<int>(rng() % 120);
    std::vector<ocr::BrightRegion> regions;
    for (int k = 0; k < n; ++k) {
      const std::int64_t x = rng() % spread, y = rng() % (spread / 2 + 1);
      // Sides reach about 3 x mh, beyond the 2.5 x mh limit, so unmergeable regions occur too.
      const std::int64_t w = 1 + rng() % static_cast<unsigned>(3 * mh), h = 1 + rng() % static_cast<unsigned>(3 * mh);
      regions.push_back({x, x + w - 1, y, y + h - 1, 1 + static_cast<std::int64_t>(rng() % 50)});
    }
    auto want = regions;
    merge_by_restarting(want, mh);
    ocr::merge_close_regions(regions, mh);
    // Comparing vectors checks order and pixel counts as well as boxes.
    ASSERT_EQ(regions, want) << "round " << round;
  }
}

}  // namespace

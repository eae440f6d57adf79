/*
 * Checks the two median helpers against fixed tables: one takes a vector it may reorder, the other
 * reads input that is already sorted. Both take the element at index count / 2, and an empty input
 * gives zero.
 */
#include "base/median.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// The upper median is one of the values, never a mean: for an even count the upper of the two middle ones.
TEST(Median, UpperMedianTakesTheValueAtHalfTheCount) {
  struct Case {
    std::vector<int> values;
    int median;
  };
  // {40, 10, 30, 20} sorts to 10, 20, 30, 40, and index 4 / 2 = 2 holds 30.
  const std::vector<Case> cases = {
      {{}, 0},
      {{7}, 7},
      {{2, 1}, 2},
      {{3, 1, 2}, 2},
      {{40, 10, 30, 20}, 30},
      {{5, 5, 1, 5}, 5},
      {{-3, -1, -2}, -2},
      {{9, 8, 7, 6, 5, 4, 3, 2, 1, 0}, 5},
  };
  for (const Case& c : cases) {
    std::vector<int> v = c.values;
    EXPECT_EQ(base::upper_median(v), c.median) << ::testing::PrintToString(c.values);
    EXPECT_EQ(v.size(), c.values.size());
  }
}

TEST(Median, UpperMedianFollowsTheGivenOrder) {
  std::vector<std::uint8_t> bytes{200, 10, 255, 0};
  EXPECT_EQ(base::upper_median(bytes), 200);
  std::vector<int> down{1, 4, 2, 3};
  // Under this order the values run 4, 3, 2, 1, so index 2 holds 2; ascending order would give 3.
  EXPECT_EQ(base::upper_median(down, [](int a, int b) { return a > b; }), 2);
}

TEST(Median, OfSortedReadsTheMiddleWithoutReordering) {
  EXPECT_EQ(base::upper_median_of_sorted(std::vector<double>{}), 0.0);
  EXPECT_EQ(base::upper_median_of_sorted(std::vector<double>{0.5}), 0.5);
  EXPECT_EQ(base::upper_median_of_sorted(std::vector<double>{1.0, 2.0, 3.0, 4.0}), 3.0);
  EXPECT_EQ(base::upper_median_of_sorted(std::vector<std::uint32_t>{1, 2, 9}), 2u);
}

}  // namespace

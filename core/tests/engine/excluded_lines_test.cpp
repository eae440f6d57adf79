// Which line indices a walk of the engine pass takes.
#include <gtest/gtest.h>

#include <vector>

#include "engine/excluded_lines.h"

namespace {

TEST(ExcludedLines, ExcludedIndicesInsideTheRangeAreSkipped) {
  const std::vector<std::uint32_t> excluded = {3, 7, 4000000000u, 3};
  std::vector<std::uint32_t> taken;
  for (std::uint32_t i = 2; i < 9; ++i) {
    if (engine::line_takes_part(i, excluded)) taken.push_back(i);
  }
  EXPECT_EQ(taken, (std::vector<std::uint32_t>{2, 4, 5, 6, 8}));
  EXPECT_FALSE(engine::line_takes_part(4000000000u, excluded));
  EXPECT_TRUE(engine::line_takes_part(0, {}));
}

}  // namespace

// Shows that this build's checks are armed: a comparator that answers true for equal elements (not a strict weak
// order) stops the sort, while every comparator of the orderings passes the same checks in the tests beside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

void sort_with_less_or_equal() {
  std::vector<int> v = {3, 1, 2, 2, 5, 4};
  std::stable_sort(v.begin(), v.end(), [](int a, int b) { return a <= b; });
}

TEST(GlibcxxDebugChecks, NonStrictComparatorIsCaught) {
#ifndef _GLIBCXX_DEBUG
  GTEST_SKIP() << "built without libstdc++ debug mode";
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(sort_with_less_or_equal(), "irreflexive|comparison");
#endif
}

}  // namespace

#include "base/capped.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <unordered_map>

namespace {

// The cap holds however many keys come; a held key is replaced without emptying even at the cap.
TEST(StoreCapped, NeverHoldsMoreThanTheCapAndKeepsAHeldKey) {
  std::unordered_map<std::string, int> cache;
  int emptied = 0;
  for (int i = 0; i < 10; ++i) emptied += base::store_capped(cache, 4, "k" + std::to_string(i), i) ? 1 : 0;
  EXPECT_LE(cache.size(), 4u);
  EXPECT_EQ(emptied, 2);                 // at k4 and at k8
  EXPECT_EQ(cache.size(), 2u);           // k8, k9
  EXPECT_EQ(cache.at("k9"), 9);

  std::map<std::string, int, std::less<>> full{{"a", 1}, {"b", 2}, {"c", 3}};
  EXPECT_FALSE(base::store_capped(full, 3, std::string("b"), 20));
  EXPECT_EQ(full, (std::map<std::string, int, std::less<>>{{"a", 1}, {"b", 20}, {"c", 3}}));
  EXPECT_TRUE(base::store_capped(full, 3, std::string("d"), 4));
  EXPECT_EQ(full, (std::map<std::string, int, std::less<>>{{"d", 4}}));
  // A cap of 0 keeps only the newest entry rather than none, so a stored value can always be read back.
  EXPECT_TRUE(base::store_capped(full, 0, std::string("e"), 5));
  EXPECT_EQ(full.size(), 1u);
}

}  // namespace

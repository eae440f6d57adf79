/*
 * Checks that a text splits into lower-case words without punctuation, and that numbered
 * placeholders are appended to what a string already holds.
 */
#include "engine/plain_words.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> all(std::string_view text) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (auto w = engine::next_plain_word(text, pos)) out.push_back(*w);
  return out;
}

TEST(PlainWords, Table) {
  using V = std::vector<std::string>;
  EXPECT_EQ(all("Hello, WORLD!! --"), (V{"hello", "world"}));
  EXPECT_EQ(all(""), V{});
  EXPECT_EQ(all("  \t\n "), V{});
  // Non-breaking and ideographic spaces also part words.
  EXPECT_EQ(all("Ça\u00A0VA? x²\u3000ÅNGSTRÖM 3½"), (V{"ça", "va", "x²", "ångström", "3½"}));
  EXPECT_EQ(all("it's «quoted» a_b"), (V{"its", "quoted", "ab"}));
}

TEST(PlainWords, PlaceholderRuns) {
  std::string s = "{1}";
  engine::placeholder_run(2, 4, s);
  EXPECT_EQ(s, "{1}{2}{3}{4}");
  // A first number above the last appends nothing.
  engine::placeholder_run(3, 2, s);
  EXPECT_EQ(s, "{1}{2}{3}{4}");
  std::string t;
  engine::placeholder_run(7, 7, t);
  EXPECT_EQ(t, "{7}");
  std::string u;
  // Here a counter tested with <= against the last number would wrap to 0 and never stop.
  engine::placeholder_run(UINT64_MAX, UINT64_MAX, u);
  EXPECT_EQ(u, "{18446744073709551615}");
}

}  // namespace

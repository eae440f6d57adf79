// The score of a stored line against a line read so far: the cut-off prefix rule, the look-alike variants, and the
// candidates too short to compare.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "memory/keys.h"
#include "memory/similar.h"

namespace {

TEST(MatchScore, PrefixRuleShortCandidatesAndVariants) {
  struct Case {
    const char* read;
    const char* candidate;
    std::vector<std::string> variants;
    bool comparable;
    double score;  // checked when comparable; -1: some score in (0.7, 1)
  };
  const std::vector<Case> cases = {
      // Four characters without spaces are compared; three are not.
      {"ok ok", "ok ok", {"ok ok"}, true, 1.0},
      {"a b c", "a b c", {"a b c"}, false, 0},
      // Cut off in the last word with more than 9 letters: 1 by the prefix rule, whatever the variants.
      {"Where are you go", "Where are you going now", {}, true, 1.0},
      {"Hello there", "Hello therefore", {}, true, 1.0},
      // 5 letters only: the variants decide (and "Hiyou" is far from "Hiyoungman").
      {"Hi you", "Hi young man", {"Hi you"}, true, 0},
      // Letter case breaks the prefix rule; the variant is too far.
      {"where are you", "Where are you going", {"where are you"}, true, 0},
      // No variants and no prefix: present, 0.
      {"where are", "something else", {}, true, 0},
      // Look-alikes: the best variant that reaches 0.7.
      {"where are yuo go", "where are you go", {"where are yuo go", "are yuo"}, true, -1},
      // Two spaces make an empty word: the words no longer line up.
      {"Where  are you go", "Where are you going", {}, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.read) + " | " + c.candidate);
    const auto [comparable, score] = memory::match_score(c.read, c.candidate, c.variants);
    EXPECT_EQ(comparable, c.comparable);
    if (!c.comparable) continue;
    if (c.score < 0) {
      EXPECT_GT(score, 0.7);
      EXPECT_LT(score, 1.0);
    } else {
      EXPECT_DOUBLE_EQ(score, c.score);
    }
  }
}

TEST(MatchScore, RemoveSpacesTakesOnlyTheSpaceCharacter) {
  EXPECT_EQ(memory::remove_spaces("a b  c"), "abc");
  EXPECT_EQ(memory::remove_spaces(""), "");
  EXPECT_EQ(memory::remove_spaces("a\tb c\n"), "a\tbc\n");
  EXPECT_EQ(memory::remove_spaces("\xE3\x80\x80x y"), "\xE3\x80\x80xy");  // U+3000 stays
}

}  // namespace

#include "snapshot/sentence_case.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> words(const std::vector<std::string>& in) {
  bool first = true;
  std::vector<std::string> out;
  for (const auto& w : in) out.push_back(snapshot::sentence_case_word(w, first));
  return out;
}

TEST(SentenceCaseWord, Texts) {
  using V = std::vector<std::string>;
  EXPECT_EQ(words({"USA", "AND", "YOU"}), (V{"Usa", "and", "YOU"}));
  EXPECT_EQ(words({"MEET", "ME", "AT", "THE", "DOCKS"}), (V{"Meet", "ME", "AT", "the", "docks"}));
  EXPECT_EQ(words({"-", "GO", "OFF", "ROAD"}), (V{"-", "Go", "off", "road"}));  // no letter: the flag stays
  EXPECT_EQ(words({"A", "DAY", "FOR", "ÉTÉ", "STRASSE"}), (V{"A", "DAY", "for", "ÉTÉ", "strasse"}));
  EXPECT_EQ(words({"ÉCOLE", "42"}), (V{"École", "42"}));
  EXPECT_EQ(words({"ǅUNGLA"}), (V{"Ǆungla"}));  // upper case, not title case, of the first character
  EXPECT_EQ(words({"ßAND"}), (V{"SSand"}));     // a first character that expands
}

}  // namespace

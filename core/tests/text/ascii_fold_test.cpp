// The ASCII-only folding of protocol words and the cut after a number of characters.
#include <gtest/gtest.h>

#include "text/text.h"

TEST(TextAscii, FoldsOnlyAsciiLetters) {
  EXPECT_EQ(text::ascii_lower("ConnectedStandby É-Z"), "connectedstandby É-z");
  EXPECT_TRUE(text::ascii_iequals("FULL", "full"));
  EXPECT_FALSE(text::ascii_iequals("Full ", "full"));
  EXPECT_FALSE(text::ascii_iequals("É", "é"));
}

TEST(TextAscii, FirstCharactersCountCharactersNotBytes) {
  EXPECT_EQ(text::first_chars("éé", 1), "é");
  EXPECT_EQ(text::first_chars("ab", 5), "ab");
  EXPECT_EQ(text::first_chars("a\xFF" "b", 2), "a\xFF");  // a malformed byte counts once
  EXPECT_EQ(text::first_chars("", 3), "");
}

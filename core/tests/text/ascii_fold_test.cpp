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

TEST(PercentEncode, KeepsTheUnreservedMarksByDefaultAndOnlyASCIIOfAKeptSet) {
  EXPECT_EQ(text::percent_encode("v1.2~a_b-c"), "v1.2~a_b-c");
  EXPECT_EQ(text::percent_encode("a b/é"), "a%20b%2F%C3%A9");
  EXPECT_EQ(text::percent_encode("a.b~c", "_-"), "a%2Eb%7Ec");
  // a byte of a multi-byte character is never kept, even when the kept set holds it
  EXPECT_EQ(text::percent_encode("é", "\xC3"), "%C3%A9");
}

#include <gtest/gtest.h>

#include "ocr/dotted_split.h"

namespace {

struct DottedCase {
  const char* word;
  const char* expected;
};

TEST(DottedSplit, Table) {
  const DottedCase cases[] = {
      {"you.are", "you are"},
      {"(you.are,", "(you are,"},
      {"abc.def", "abc def"},
      {"\"\xC2\xBF" "ab.cd", "\"\xC2\xBF" "ab cd"},  // leading punctuation, also non-ASCII, is set aside
      {"ab.defs!", "ab defs!"},
      {"ab.cd", "ab cd"},
      {"a.bc", "a.bc"},
      {"ab.c", "ab.c"},
      {"Ab.cd", "Ab.cd"},
      {"ab.Cd", "ab.Cd"},
      {"ab1.cd", "ab1.cd"},
      {"1ab.cd", "1ab.cd"},
      {"ab.", "ab."},
      {".ab", ".ab"},
      {"ab.cd.ef", "ab.cd.ef"},
      {"e.g.", "e.g."},
      {"hello", "hello"},
      {"", ""},
      {"\xC3\xA7" "a.va", "\xC3\xA7" "a.va"},   // ça.va
      {"\xC3\xA9" "ab.cd", "\xC3\xA9" "ab.cd"},  // éab.cd: é is a letter outside the ASCII run
      {"\xD9\xA1" "ab.cd", "\xD9\xA1" "ab.cd"},  // an Arabic-Indic digit is a digit
      {"\xFF" "ab.cd", "\xFF" "ab cd"},          // a malformed byte is neither letter nor digit
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ocr::split_dotted_word(c.word), c.expected) << "word: " << c.word;
  }
}

TEST(DottedSplit, TrailingLowercase) {
  EXPECT_EQ(ocr::trailing_lowercase("(abc"), "abc");
  EXPECT_EQ(ocr::trailing_lowercase("aBcd"), "cd");
  EXPECT_EQ(ocr::trailing_lowercase("abc1"), "");
  EXPECT_EQ(ocr::trailing_lowercase(""), "");
  EXPECT_EQ(ocr::trailing_lowercase("\xC3\xA9z"), "z");
}

}  // namespace

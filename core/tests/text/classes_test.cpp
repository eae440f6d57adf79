#include <gtest/gtest.h>

#include <string_view>

#include "text/text.h"

namespace {

// The one letter test of the tree: ASCII letters, and the letters of every other script; nothing between U+0080 and
// U+00A9 (controls, the no-break space, signs) counts, the first letter above ASCII being U+00AA.
TEST(TextClasses, AlphabeticIsTheLetterTest) {
  struct Case {
    char32_t c;
    bool letter;
  };
  const Case cases[] = {
      {U'a', true},   {U'Z', true},    {U'0', false},  {U' ', false},   {U'_', false},   {U'@', false},
      {U'[', false},  {U'{', false},   {0x7F, false},  {0xA0, false},   {0xA9, false},   {0xAA, true},
      {0xB5, true},   {0xBA, true},    {0xD7, false},  {0xE9, true},    {0x0628, true},  {0x0661, false},
      {0x06CC, true}, {0x200C, false}, {0x4E2D, true}, {0x2026, false}, {0xFFFD, false}, {0x1D400, true},
  };
  for (const Case& c : cases) EXPECT_EQ(text::is_alphabetic(c.c), c.letter) << std::hex << static_cast<unsigned>(c.c);
  for (char32_t c = 0x80; c < 0xAA; ++c) EXPECT_FALSE(text::is_alphabetic(c)) << std::hex << static_cast<unsigned>(c);
}

// Both trims: the Unicode one takes every White_Space character, the ASCII one only " \t\n\v\f\r".
TEST(TextClasses, TrimsByTheirBlanks) {
  struct Case {
    std::string_view in;
    std::string_view unicode;
    std::string_view ascii;
  };
  const Case cases[] = {
      {"", "", ""},
      {" \t\n\v\f\r", "", ""},
      {"  a b  ", "a b", "a b"},
      {"\tx\r\n", "x", "x"},
      {"\xC2\xA0x\xC2\xA0", "x", "\xC2\xA0x\xC2\xA0"},
      {"\xE3\x80\x80word\xE2\x80\xAF", "word", "\xE3\x80\x80word\xE2\x80\xAF"},
      {" \xC2\xA0 y \xC2\xA0 ", "y", "\xC2\xA0 y \xC2\xA0"},
      {"\xE2\x80\x8Bz", "\xE2\x80\x8Bz", "\xE2\x80\x8Bz"},
      {" \xFF ", "\xFF", "\xFF"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text::trim(c.in), c.unicode) << c.in;
    EXPECT_EQ(text::trim_ascii(c.in), c.ascii) << c.in;
  }
}

}  // namespace

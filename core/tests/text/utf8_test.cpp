#include "text/utf8.h"

#include <gtest/gtest.h>

#include <string>

#include "text/text.h"

namespace {

struct DecodeCase {
  std::string bytes;
  char32_t c;
  std::size_t len;
  bool valid;
};

// The first character of each text: well-formed sequences at every length and at the edges of their ranges, and
// each kind of malformed sequence with the length of its maximal subpart (what a walker steps over as one U+FFFD).
TEST(Utf8, DecodesOneCharacterWithItsLength) {
  const DecodeCase cases[] = {
      {"A", U'A', 1, true},
      {"\x7F", 0x7F, 1, true},
      {"\xC2\x80", 0x80, 2, true},
      {"\xDF\xBF", 0x7FF, 2, true},
      {"\xE0\xA0\x80", 0x800, 3, true},
      {"\xE2\x82\xAC", 0x20AC, 3, true},
      {"\xED\x9F\xBF", 0xD7FF, 3, true},
      {"\xEE\x80\x80", 0xE000, 3, true},
      {"\xEF\xBF\xBF", 0xFFFF, 3, true},
      {"\xF0\x90\x80\x80", 0x10000, 4, true},
      {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4, true},
      {"\x80", 0xFFFD, 1, false},              // stray continuation byte
      {"\xC0\x80", 0xFFFD, 1, false},          // overlong two-byte lead
      {"\xC1\xBF", 0xFFFD, 1, false},
      {"\xE0\x9F\xBF", 0xFFFD, 1, false},      // overlong three-byte form
      {"\xED\xA0\x80", 0xFFFD, 1, false},      // surrogate U+D800
      {"\xF0\x8F\xBF\xBF", 0xFFFD, 1, false},  // overlong four-byte form
      {"\xF4\x90\x80\x80", 0xFFFD, 1, false},  // above U+10FFFF
      {"\xF5\x80\x80\x80", 0xFFFD, 1, false},
      {"\xFF", 0xFFFD, 1, false},
      {"\xC2", 0xFFFD, 1, false},              // cut short at the end
      {"\xC2" "A", 0xFFFD, 1, false},
      {"\xE2\x82", 0xFFFD, 2, false},
      {"\xE2\x82" "A", 0xFFFD, 2, false},
      {"\xF0\x9F\x98", 0xFFFD, 3, false},
      {"\xF0\x9F\x98" "A", 0xFFFD, 3, false},
      {"\xF0\x9F" "A", 0xFFFD, 2, false},
  };
  for (const auto& k : cases) {
    const text::Utf8Char d = text::decode_utf8(k.bytes, 0);
    EXPECT_EQ(d.c, k.c) << testing::PrintToString(k.bytes);
    EXPECT_EQ(d.len, k.len) << testing::PrintToString(k.bytes);
    EXPECT_EQ(d.valid, k.valid) << testing::PrintToString(k.bytes);
    // the sequence length agrees: the full length when well formed, 0 otherwise
    const auto* p = reinterpret_cast<const unsigned char*>(k.bytes.data());
    EXPECT_EQ(text::utf8_length(p, p + k.bytes.size()), k.valid ? k.len : 0) << testing::PrintToString(k.bytes);
  }
}

// The first malformed byte is found wherever it sits, also behind and inside runs of eight ASCII bytes, and a
// well-formed text reports its size.
TEST(Utf8, FindsTheFirstInvalidByte) {
  struct Case {
    std::string bytes;
    std::size_t at;
  };
  const Case cases[] = {
      {"", 0},
      {"plain ASCII text, longer than eight bytes", 41},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", 14},
      {"\xFF", 0},
      {"abcdefgh\x80", 8},
      {"abcdefghijklmno\xC0\x80", 15},
      {"abc\xED\xA0\x80" "defghijkl", 3},
      {"abcdefghijklmnop\xE2\x82", 16},
      {"\xC3\xA9" "abcdefghij\xF4\x90\x80\x80", 12},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(text::first_invalid_utf8(k.bytes), k.at) << testing::PrintToString(k.bytes);
    EXPECT_EQ(text::is_valid_utf8(k.bytes), k.at == k.bytes.size()) << testing::PrintToString(k.bytes);
  }
}

// Walking a text with next_char replaces each broken piece with exactly one U+FFFD and keeps everything else.
TEST(Utf8, WalkingReplacesEachBrokenPieceOnce) {
  const std::string s = "a\xE2\x82" "b\xF0\x9F\x98\x80\xED\xA0\x80" "c\xF0\x9F\x98";
  EXPECT_EQ(text::chars(s), (std::u32string{U'a', 0xFFFD, U'b', 0x1F600, 0xFFFD, 0xFFFD, 0xFFFD, U'c', 0xFFFD}));
}

}  // namespace

// The shared Unicode module: classes, full case mapping, walking UTF-8 (malformed bytes included).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "text/text.h"

namespace {

TEST(TextModule, ClassesFollowUnicode) {
  EXPECT_TRUE(text::is_alphabetic(U'é'));
  EXPECT_TRUE(text::is_alphabetic(U'ª'));  // U+00AA, the first non-ASCII alphabetic character
  EXPECT_FALSE(text::is_alphabetic(U'©'));
  EXPECT_TRUE(text::is_digit(U'٣'));       // Arabic-Indic three
  EXPECT_FALSE(text::is_digit(U'½'));
  EXPECT_TRUE(text::is_numeric(U'½'));     // No
  EXPECT_TRUE(text::is_alnum(U'Ⅻ'));       // Nl
  EXPECT_TRUE(text::is_whitespace(U'\u00A0'));
  EXPECT_TRUE(text::is_whitespace(U'\u3000'));
  EXPECT_FALSE(text::is_whitespace(U'\u200B'));  // zero width space is no White_Space
  EXPECT_TRUE(text::is_upper(U'É'));
  EXPECT_TRUE(text::is_lower(U'ß'));
  EXPECT_FALSE(text::is_alphabetic(text::kReplacement));
}

TEST(TextModule, FullCaseMappingOfWholeStrings) {
  EXPECT_EQ(text::to_upper("straße"), "STRASSE");
  EXPECT_EQ(text::to_lower("ΟΔΟΣ"), "οδος");  // final sigma by context
  EXPECT_EQ(text::to_lower("İ"), "i\u0307");   // grows by one character
  EXPECT_EQ(text::to_lower("MiXeD 123"), "mixed 123");
  EXPECT_EQ(text::to_upper(""), "");
  // A long non-ASCII text that grows under mapping (ß -> SS) needs the second buffer.
  std::string many;
  for (int i = 0; i < 300; ++i) many += "ß";
  EXPECT_EQ(text::to_upper(many), std::string(600, 'S'));
}

TEST(TextModule, WalksMalformedBytesAsReplacementCharacters) {
  const std::string bad = "a\xC3" "b\xE2\x82";
  EXPECT_EQ(text::chars(bad), (std::u32string{U'a', text::kReplacement, U'b', text::kReplacement}));
  EXPECT_EQ(text::char_count("héllo"), 5u);
  std::size_t end = std::string_view("hé").size();
  EXPECT_EQ(text::prev_char("hé", end), U'é');
  EXPECT_EQ(end, 1u);
  std::string out;
  text::append_utf8(out, 0xD800);  // no scalar value
  EXPECT_EQ(out, "\uFFFD");
}

TEST(TextModule, TrimAndSplitAtUnicodeWhiteSpace) {
  EXPECT_EQ(text::trim("\u00A0 hi there\u3000"), "hi there");
  EXPECT_EQ(text::trim_start("  x "), "x ");
  EXPECT_EQ(text::trim_end("  x \n"), "  x");
  const auto parts = text::split_whitespace(" a\u2003b  c ");
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[0], "a");
  EXPECT_EQ(parts[1], "b");
  EXPECT_EQ(parts[2], "c");
  EXPECT_TRUE(text::split_whitespace(" \t ").empty());
}

}  // namespace

TEST(TextModule, QuotedForPrinting) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Press A", R"("Press A")"},
      {"say \"hi\" \\ now", R"("say \"hi\" \\ now")"},
      {"a\nb\r\tc", R"("a\nb\r\tc")"},
      {std::string("\x00\x1b\x7f", 3), R"("\u{0}\u{1b}\u{7f}")"},
      {"\xc2\x85 \xc2\xa0", "\"\\u{85} \xc2\xa0\""},                          // C1 control escaped, no-break space kept
      {"\xd9\x85\xd8\xb1\xd8\xad\xd8\xa8\xd8\xa7", "\"\xd9\x85\xd8\xb1\xd8\xad\xd8\xa8\xd8\xa7\""},  // Arabic as it is
      {"a\xff" "b", "\"a\xef\xbf\xbd" "b\""},                                  // malformed byte as U+FFFD
      {"", R"("")"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(text::quote(in), want) << in;
}

TEST(TextModule, LevenshteinCountsCharactersNotBytes) {
  const struct {
    const char* a;
    const char* b;
    std::size_t distance;
  } cases[] = {
      {"", "", 0},
      {"", "abc", 3},
      {"kitten", "sitting", 3},
      {"flaw", "lawn", 2},
      {"\u062C\u064A\u0633\u0648\u0646", "\u062C\u0633\u0648\u0646", 1},  // one Arabic letter, two bytes
      {"abc", "abc", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text::levenshtein(text::chars(c.a), text::chars(c.b)), c.distance) << c.a << " / " << c.b;
    EXPECT_EQ(text::levenshtein(text::chars(c.b), text::chars(c.a)), c.distance) << c.b << " / " << c.a;
  }
}

namespace {

TEST(TextModule, LowerCaseOfOneCharacter) {
  struct Case {
    char32_t c;
    const char* lower;
  };
  for (const Case& c : std::initializer_list<Case>{
           {U'A', "a"}, {U'z', "z"}, {U'7', "7"}, {U'É', "é"}, {U'\u0130', "i\u0307"}, {U'Σ', "σ"}, {U'ب', "ب"},
           {0x110000, "\uFFFD"}}) {
    std::string out = "x";
    text::append_lower(out, c.c);
    EXPECT_EQ(out, std::string("x") + c.lower) << static_cast<unsigned>(c.c);
  }
}

// The distance of the whole table, to check the banded walk against.
std::size_t full_distance(std::u32string_view a, std::u32string_view b) {
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
    }
  }
  return d[a.size()][b.size()];
}

TEST(TextModule, LevenshteinWithALimit) {
  // with a limit: the exact distance up to it, limit + 1 above it, on texts of many shapes
  std::uint32_t seed = 12345;
  const auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7fff; };
  for (int round = 0; round < 400; ++round) {
    std::u32string a, b;
    const std::size_t la = next() % 12, lb = next() % 12;
    for (std::size_t i = 0; i < la; ++i) a.push_back(U'a' + next() % 3);
    for (std::size_t i = 0; i < lb; ++i) b.push_back(U'a' + next() % 3);
    const std::size_t full = full_distance(a, b);
    EXPECT_EQ(text::levenshtein(a, b), full);
    for (std::size_t limit = 0; limit <= 8; ++limit) {
      EXPECT_EQ(text::levenshtein(a, b, limit), std::min(full, limit + 1))
          << text::to_utf8(a) << " / " << text::to_utf8(b) << " limit " << limit;
    }
  }
  EXPECT_EQ(text::levenshtein(U"abc", U"xyz", static_cast<std::size_t>(-1)), 3u);
}

}  // namespace

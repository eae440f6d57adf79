// Memory keys, look-alike folding, the weighted fuzzy comparison and the number helpers.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "memory/keys.h"
#include "text/text.h"

namespace {

TEST(MemoryKeys, NormalizeKey) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"", ""},
      {"?! ... -- \"\"", ""},
      {"Press {0} to OPEN the door!", "press {1} to open the door"},
      {"Don\u2019t \u2014 stop", "don't stop"},
      {"it\u02BCs `ok\u00B4", "it's 'ok'"},
      {"x{12}y", "x {1} y"},
      {"(\u27E63\u27E7)", "{1}"},
      {"{5} and {2}", "{1} and {2}"},
      {"a {} b", "a b"},
      {"{abc}", "abc"},
      {"{x}", "x"},
      {"\u27E6\u27E7", "{1}"},
      {"\u27E6icon\u27E7 go", "{1} go"},
      {"\u27E6", ""},
      {"{1},", "{1}"},
      {"{1}{2}", "{1} {2}"},
      {"{12", "12"},
      {"{3\u27E7 \u27E64}", "3 4"},
      {"tab\there\u00A0nbsp\u2003em", "tab here nbsp em"},
      {"\u039F\u0394\u039F\u03A3", "\u03BF\u03B4\u03BF\u03C2"},                     // final sigma
      {"\u03A3\u0391\u03A3 \u039F\u0394\u039F\u03A3", "\u03C3\u03B1\u03C2 \u03BF\u03B4\u03BF\u03C2"},
      {"\u00DCn\u00EFcode \u00C7A", "\u00FCn\u00EFcode \u00E7a"},
      {"rock'n'roll!", "rock'n'roll"},
      {"\u0663\u0660 coins", "\u0663\u0660 coins"},
  };
  for (const auto& c : cases) EXPECT_EQ(memory::normalize_key(c.in), c.out) << c.in;
  // no composition: a precomposed letter and its decomposed form stay apart
  EXPECT_NE(memory::normalize_key("Caf\u00E9"), memory::normalize_key("Cafe\u0301"));
}

// All-ASCII texts take a one-pass route; a non-ASCII word added after a space sends the same text through the
// general route, which must give the same key plus that word. The second alphabet is mostly letters and single
// spaces, so that long runs of words in their usual spelling (which the one-pass route takes eight bytes at a
// time) meet every other byte at every position; the appending form adds to what the string holds.
TEST(MemoryKeys, AsciiKeysMatchTheGeneralRoute) {
  const struct {
    std::string alphabet;
    int max_length;
  } kinds[] = {
      {"aZ0{}1 \t\n`'-!.x{9}{12}\x1f\x7f", 20},
      {"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789'      .!{}`\t@[^", 60},
  };
  // The fixed seed makes each run test the same texts, so a failure can be repeated.
  std::mt19937 rng(99);
  for (const auto& kind : kinds) {
    for (int n = 0; n < 5000; ++n) {
      std::string s;
      const int len = static_cast<int>(rng() % kind.max_length);
      for (int i = 0; i < len; ++i) s.push_back(kind.alphabet[rng() % kind.alphabet.size()]);
      // Random characters seldom form a whole placeholder, so about one text in four gets one at
      // its end, numbered 0 to 999.
      if (rng() % 4 == 0) s += "{" + std::to_string(rng() % 1000) + "}";
      const std::string ascii = memory::normalize_key(s);
      const std::string general = memory::normalize_key(s + " \u00E9");
      // An empty key has no word before the added one, so no separating space is expected there.
      ASSERT_EQ(general, ascii.empty() ? "\u00E9" : ascii + " \u00E9") << "\"" << s << "\"";
      std::string appended = "held";
      memory::normalize_key(s, appended);
      ASSERT_EQ(appended, "held" + ascii) << "\"" << s << "\"";
    }
  }
}

// Placeholder numbers may be longer than the placeholders they replace ("{0}" becomes "{100}").
TEST(MemoryKeys, ManyPlaceholdersInAnAsciiText) {
  std::string text;
  std::string want;
  for (int i = 1; i <= 1200; ++i) {
    // Every third placeholder touches a letter, which must be split off: the first three inputs,
    // "{0}{0}{0}x", become "{1} {2} {3} x". With 1200 of them the numbers reach four digits, so
    // the key outgrows its text.
    text += i % 3 == 0 ? "{0}x" : "{0}";
    want += (i > 1 ? " {" : "{") + std::to_string(i) + "}" + (i % 3 == 0 ? " x" : "");
  }
  EXPECT_EQ(memory::normalize_key(text), want);
  EXPECT_EQ(memory::normalize_key(text + " \u00E9"), want + " \u00E9");
}

TEST(MemoryKeys, FoldingAndTrimming) {
  EXPECT_EQ(memory::fold_lookalikes("rnrn"), "mm");
  EXPECT_EQ(memory::fold_lookalikes("I1i0 5 corner"), "Illo s comer");
  std::string out = "x";
  memory::fold_key_chars("i10 5", out);
  EXPECT_EQ(out, "xllo s");
  EXPECT_EQ(memory::fold_rn("rnrnr n"), "mmr n");
  // One pass from left to right: only the middle "rn" folds, and the letters around the new m are
  // not joined again.
  EXPECT_EQ(memory::fold_rn("rrnn"), "rmn");
  EXPECT_EQ(memory::fold_rn("corner"), "comer");

  // Only the ends are trimmed. Placeholder brackets and digits of other scripts stop the trimming,
  // and the dot inside "a.b" stays.
  EXPECT_EQ(memory::trim_punctuation("\"\u27E61\u27E7 hello...\""), "\u27E61\u27E7 hello");
  EXPECT_EQ(memory::trim_punctuation("...,"), "");
  EXPECT_EQ(memory::trim_punctuation("(a.b)"), "a.b");
  EXPECT_EQ(memory::trim_punctuation("\u00BF\u0661?"), "\u0661");
}

TEST(MemoryKeys, FuzzyMatchCases) {
  EXPECT_EQ(memory::fuzzy_match("hello there", "hello there", 0.9), 1.0);
  // One look-alike swap costs 0.25 and the longer text has 2 characters: 1 - 0.25 / 2 = 0.875. The
  // next two lines show that the minimum itself still passes.
  EXPECT_EQ(memory::fuzzy_match("0k", "ok", 0.0), 0.875);
  EXPECT_EQ(memory::fuzzy_match("0k", "ok", 0.875), 0.875);
  EXPECT_EQ(memory::fuzzy_match("0k", "ok", 0.876), std::nullopt);
  // An empty side gives no answer even with a minimum of 0, unlike "abc" against "xyz" below,
  // which gives a score of 0.0.
  EXPECT_EQ(memory::fuzzy_match("", "ok", 0.0), std::nullopt);
  EXPECT_EQ(memory::fuzzy_match("ok", "", 0.0), std::nullopt);
  EXPECT_EQ(memory::fuzzy_match("modern", "modem", 1.0), 1.0);  // "rn" read as "m"
  EXPECT_EQ(memory::fuzzy_match("O", "0", 0.0), 0.0);           // upper-case O is no look-alike of zero
  EXPECT_EQ(memory::fuzzy_match("abc", "xyz", 0.0), 0.0);
  // All three positions are look-alike pairs (s/5, i/l, l/1), so the distance is 3 x 0.25 = 0.75
  // over 3 characters.
  EXPECT_EQ(memory::fuzzy_match("sil", "5l1", 0.0), 1.0 - 0.75 / 3);
}

// The plain weighted edit distance over the whole table, without the class prefilter or the row limit.
std::optional<double> reference_match(std::string_view a, std::string_view b, double min) {
  const std::u32string ca = text::chars(memory::fold_rn(a));
  const std::u32string cb = text::chars(memory::fold_rn(b));
  if (ca.empty() || cb.empty()) return std::nullopt;
  // Group 0 means no look-alike. The cost below must test for it, or two unrelated letters would
  // both be in group 0 and cost 0.25 instead of 1.
  auto group = [](char32_t c) {
    if (c == U'0' || c == U'o') return 1;
    if (c == U'1' || c == U'i' || c == U'l') return 2;
    if (c == U'5' || c == U's') return 3;
    return 0;
  };
  // d[i][j] is the lowest cost of turning the first i characters of ca into the first j of cb. The
  // first column and row are pure deletions and insertions, one point each.
  std::vector<std::vector<double>> d(ca.size() + 1, std::vector<double>(cb.size() + 1));
  for (std::size_t i = 0; i <= ca.size(); ++i) d[i][0] = static_cast<double>(i);
  for (std::size_t j = 0; j <= cb.size(); ++j) d[0][j] = static_cast<double>(j);
  for (std::size_t i = 1; i <= ca.size(); ++i) {
    for (std::size_t j = 1; j <= cb.size(); ++j) {
      const char32_t x = ca[i - 1];
      const char32_t y = cb[j - 1];
      const double cost = x == y ? 0.0 : (group(x) != 0 && group(x) == group(y) ? 0.25 : 1.0);
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
    }
  }
  // Never zero, since empty texts have returned above.
  const double longest = static_cast<double>(std::max(ca.size(), cb.size()));
  const double sim = 1.0 - d[ca.size()][cb.size()] / longest;
  if (sim >= min) return sim;
  return std::nullopt;
}

// Look-alike pairs: a random line and a copy with a few look-alike swaps, typos, insertions and deletions.
TEST(MemoryKeys, FuzzyMatchEqualsFullTable) {
  std::mt19937 rng(1234);
  const std::u32string alphabet = U"aeilnorst015mrnABOI ,.\u00E9\u0644";
  const std::u32string swaps[][2] = {{U"0", U"o"}, {U"1", U"l"}, {U"i", U"l"}, {U"5", U"s"}, {U"rn", U"m"}};
  const double mins[] = {0.0, 0.3, 0.7, 0.75, 0.86, 0.88, 0.9, 0.95, 1.0};
  int present = 0;
  for (int n = 0; n < 10000; ++n) {
    std::u32string a;
    const int len = static_cast<int>(rng() % 24);
    for (int i = 0; i < len; ++i) a.push_back(alphabet[rng() % alphabet.size()]);
    std::u32string b = a;
    const int edits = static_cast<int>(rng() % 5);
    for (int e = 0; e < edits; ++e) {
      // The empty case avoids a remainder by zero; position 0 is still valid for the insertion
      // below, while replacing and erasing check for an empty text themselves.
      const std::size_t at = b.empty() ? 0 : rng() % b.size();
      switch (rng() % 5) {
        case 0: {
          const auto& s = swaps[rng() % std::size(swaps)];
          const auto& from = s[rng() % 2];
          // Picks the other half of the pair, so swaps run both ways; "rn" and "m" also change the
          // length.
          const auto& to = s[0] == from ? s[1] : s[0];
          if (auto p = b.find(from); p != std::u32string::npos) b.replace(p, from.size(), to);
          break;
        }
        case 1:
          if (!b.empty()) b[at] = alphabet[rng() % alphabet.size()];
          break;
        case 2: b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), alphabet[rng() % alphabet.size()]); break;
        case 3:
          if (!b.empty()) b.erase(at, 1);
          break;
        default: b.push_back(U'r'); break;
      }
    }
    const std::string sa = text::to_utf8(a);
    const std::string sb = text::to_utf8(b);
    const double min = mins[rng() % std::size(mins)];
    const auto got = memory::fuzzy_match(sa, sb, min);
    // Scores are compared exactly, not nearly. That works because the costs are multiples of 0.25,
    // which a double holds without rounding, and the final division is the same. A shortcut in
    // fuzzy_match may therefore skip only pairs that the full table rejects too.
    ASSERT_EQ(got, reference_match(sa, sb, min)) << "\"" << sa << "\" / \"" << sb << "\" min " << min;
    present += got.has_value();
  }
  EXPECT_GT(present, 2000);  // the pairs exercise both outcomes
  EXPECT_LT(present, 9000);
}

// No answer means either that no word was exactly "0" or that nothing would remain. When a word is
// dropped, the rest is joined by single spaces, so "a  0 b" loses its double space as well.
TEST(MemoryKeys, DropZeroWords) {
  EXPECT_EQ(memory::drop_zero_words("0"), std::nullopt);
  EXPECT_EQ(memory::drop_zero_words("a b"), std::nullopt);
  EXPECT_EQ(memory::drop_zero_words("go 0 now"), "go now");
  EXPECT_EQ(memory::drop_zero_words("0 0 "), std::nullopt);
  EXPECT_EQ(memory::drop_zero_words("a  0 b"), "a b");
  EXPECT_EQ(memory::drop_zero_words("a\t0 b"), std::nullopt);  // split at spaces only
  EXPECT_EQ(memory::drop_zero_words("00 b"), std::nullopt);
}

// Spans are byte offsets with the end excluded: the two Arabic digits take 2 bytes each, giving
// {0, 4}. A comma, colon or dot joins a run only between digits, so "12:30," ends at 5, and digits
// of different scripts may share a run.
TEST(MemoryKeys, NumberSpans) {
  using Spans = std::vector<std::pair<std::size_t, std::size_t>>;
  const struct {
    const char* in;
    Spans spans;
  } cases[] = {
      {"A4", {}},
      {"x2 and 3", {{7, 8}}},
      {"\u0663\u0660", {{0, 4}}},
      {"12:30,", {{0, 5}}},
      {"1.5.", {{0, 3}}},
      {"a,1", {{2, 3}}},
      {"\u0663,\u0664 \u06F1\u06F2", {{0, 5}, {6, 10}}},
      {"1,\u06F1", {{0, 4}}},
      {"5 - 6", {{0, 1}, {4, 5}}},
      {"\u00E94", {{2, 3}}},  // only ASCII letters hide a number
      {"no digits", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(memory::number_spans(c.in), c.spans) << c.in;
}

TEST(MemoryKeys, ShortCandidatesAndRanks) {
  const std::vector<std::string> five = {std::string(5000, 'a'), std::string(10, 'b'), std::string(20, 'c'),
                                         std::string(30, 'd'), std::string(40, 'e')};
  // The 5000-character text is passed over and three are taken, which leaves out the 40-character
  // one. When all are too long, as in the next case, the first is returned alone so that the
  // answer is not empty.
  EXPECT_EQ(memory::pick_short_candidates(five), (std::vector<std::string>{five[1], five[2], five[3]}));
  const std::vector<std::string> long_ones(5, std::string(4001, 'x'));
  EXPECT_EQ(memory::pick_short_candidates(long_ones), std::vector<std::string>{long_ones[0]});
  EXPECT_EQ(memory::pick_short_candidates(std::vector<std::string>{}), std::vector<std::string>{});
  EXPECT_EQ(memory::pick_short_candidates(std::vector<std::string>{std::string(4000, 'y')}).size(), 1u);

  // Names are matched with their case, so "Reviewed" gets the same rank 1 as an unknown name.
  // Learning relies on these numbers to decide which translation may replace another.
  const std::pair<const char*, int> ranks[] = {{"reviewed", 6}, {"phrasebook", 5}, {"claude", 4}, {"openai", 4},
                                               {"deepl", 3},    {"azure", 3},      {"google", 3}, {"libre", 2},
                                               {"Reviewed", 1}, {"", 1},           {"local", 1}};
  for (const auto& [name, rank] : ranks) EXPECT_EQ(memory::engine_kind(name), rank) << name;
}

}  // namespace

// Lookups of the translation memory: exact and look-alike keys, number carrying, alternatives, the similar-line
// cache and the reviewed-line guess. The index invariants are checked after every change.
#include <gtest/gtest.h>

#include "helpers.h"
#include "memory/keys.h"
#include "memory/similar.h"

namespace {

using memory::Entry;
using memory::Segment;
using memtest::expect_sound;

class MemoryLookup : public ::testing::Test {
 protected:
  memtest::FakeClock clock;
  memory::TranslationMemory m{clock.clock()};

  void put(const std::string& en, const std::string& ar, const std::string& source, std::vector<memory::Alt> alt = {}) {
    memory::add_entry(m, memory::normalize_key(en), Entry{en, ar, source, std::nullopt, std::move(alt)});
    expect_sound(m);
  }
  // The plain text of a lookup, or "-" for no answer.
  std::string text_of(const std::string& line) {
    const auto hit = memory::lookup(m, line, {}, {});
    expect_sound(m);
    if (!hit) return "-";
    std::string out;
    for (const Segment& s : hit->segments) out += s.text;
    return out;
  }
  std::string source_of(const std::string& line) {
    const auto hit = memory::lookup(m, line, {}, {});
    return hit ? hit->source : "-";
  }
};

TEST_F(MemoryLookup, EmptyKeysAndMisses) {
  put("Open the door now", "A", "deepl");
  EXPECT_EQ(text_of(""), "-");
  EXPECT_EQ(text_of("?!..."), "-");
  EXPECT_EQ(text_of("Completely different words"), "-");
  EXPECT_FALSE(memory::contains(m, "!!"));
  EXPECT_TRUE(memory::contains(m, "OPEN the door now!"));
  EXPECT_EQ(memory::translation_of(m, "Open the d00r now"), "open the door now");
  EXPECT_EQ(memory::translation_of(m, "..."), std::nullopt);
}

TEST_F(MemoryLookup, TrustedLookAlikesWin) {
  put("Open the door now", "machine", "deepl");
  put("Open the d00r now", "reviewed", "reviewed");
  EXPECT_EQ(text_of("Open the door now"), "reviewed");
  EXPECT_EQ(memory::lookup(m, "Open the door now", {}, {})->en, "open the d00r now");

  // a trusted entry on the line's own key answers itself
  for (const char* source : {"phrasebook", "reviewed"}) {
    put("Open the door now", "own", source);
    EXPECT_EQ(text_of("Open the door now"), "own") << source;
  }
  // a machine look-alike does not displace a machine translation of the line itself
  memory::TranslationMemory other(clock.clock());
  memory::add_entry(other, "close the gate", Entry{"", "own", "deepl", std::nullopt, {}});
  memory::add_entry(other, "close the gat3", Entry{"", "near", "openai", std::nullopt, {}});
  EXPECT_EQ(memory::lookup(other, "close the gate", {}, {})->source, "deepl");
  expect_sound(other);
}

TEST_F(MemoryLookup, ZeroWordsAreDropped) {
  put("press to open the door", "X", "deepl");
  EXPECT_EQ(text_of("Press 0 to open the door"), "X");
  EXPECT_EQ(text_of("0"), "-");
}

TEST_F(MemoryLookup, NumbersCarriedOver) {
  put("You have 5 new messages", "\u0644\u062F\u064A\u0643 ~5~ \u0631\u0633\u0627\u0626\u0644", "reviewed");
  put("Wait 5 seconds please", "\u0627\u0646\u062A\u0638\u0631 5 \u062B\u0648\u0627\u0646", "deepl");
  put("Level 3 of 9 done", "\u0663 / \u0669", "deepl");
  const struct {
    const char* line;
    const char* out;
  } cases[] = {
      // a tilde slot takes the line's single number, tildes and all
      {"You have 7 new messages", "\u0644\u062F\u064A\u0643 7 \u0631\u0633\u0627\u0626\u0644"},
      {"You have 12 new messages", "\u0644\u062F\u064A\u0643 12 \u0631\u0633\u0627\u0626\u0644"},
      // two numbers cannot be placed
      {"You have 7 new messages 2", "-"},
      // the same plain number stays as it is; another replaces it
      {"Wait 5 seconds pleaze", "\u0627\u0646\u062A\u0638\u0631 5 \u062B\u0648\u0627\u0646"},
      {"Wait 8 seconds please", "\u0627\u0646\u062A\u0638\u0631 8 \u062B\u0648\u0627\u0646"},
      // a line without numbers against a translation with one
      {"Wait seconds please", "-"},
      // the line's own key keeps its translation whatever its numbers
      {"Level 3 of 9 done", "\u0663 / \u0669"},
      // a look-alike with two numbers that differ in script cannot be adapted
      {"Level 3 of 9 dome", "-"},
  };
  for (const auto& c : cases) EXPECT_EQ(text_of(c.line), c.out) << c.line;
}

TEST_F(MemoryLookup, ZeroWordsLeaveTheNumbers) {
  put("Take 5 steps forward", "~5~ x", "reviewed");
  // the stray "0" word (a misread icon) is not a number of the line
  EXPECT_EQ(text_of("Take 7 steps 0 forward"), "7 x");
}

TEST_F(MemoryLookup, AlternativesFollowRecentLines) {
  using std::chrono::milliseconds;
  using std::chrono::seconds;
  put("Where is it", "plain", "deepl",
      {memory::Alt{"after-who", {"who took it"}}, memory::Alt{"after-what", {"nobody", "what now"}}});
  EXPECT_EQ(text_of("Where is it?"), "plain");
  m.seen["who took it"] = clock.now() - seconds(59) - milliseconds(999);
  EXPECT_EQ(text_of("Where is it?"), "after-who");
  m.seen["who took it"] = clock.now() - seconds(60);
  EXPECT_EQ(text_of("Where is it?"), "plain");
  m.seen["who took it"] = clock.now() - seconds(10);
  m.seen["what now"] = clock.now() - seconds(5);
  EXPECT_EQ(text_of("Where is it?"), "after-what");
  m.seen["what now"] = clock.now() - seconds(10);  // equal instants: the earlier alternative stays
  EXPECT_EQ(text_of("Where is it?"), "after-who");
  m.seen["who took it"] = clock.now() + seconds(3);  // an instant ahead of the clock counts as just now
  EXPECT_EQ(text_of("Where is it?"), "after-who");
}

TEST_F(MemoryLookup, IconsAndRunsFillTheTemplate) {
  put("Press \u27E61\u27E7 to talk to <c1>Lucia</c1>", "\u0627\u0636\u063A\u0637 {1} <c1>\u0644\u0648\u0633\u064A\u0627</c1>", "reviewed");
  const auto hit = memory::lookup(m, "Press \u27E61\u27E7 to talk to <c1>Lucia</c1>", {"cross"}, {{"Lucia", "#ffd25a"}});
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->segments, (std::vector<Segment>{{"\u0627\u0636\u063A\u0637 ", std::nullopt},
                                                 {"", "icon:cross"},
                                                 {" ", std::nullopt},
                                                 {"\u0644\u0648\u0633\u064A\u0627", "#ffd25a"}}));
  EXPECT_EQ(hit->source, "reviewed");
  const auto app = memory::lookup_for_app(m, "Press \u27E61\u27E7 to talk to <c1>Lucia</c1>", {}, {});
  ASSERT_TRUE(app);
  EXPECT_EQ(app->second, "reviewed");
  // without icon names the placeholder is dropped; without spans the run keeps no tag
  EXPECT_EQ(app->first, (std::vector<Segment>{{"\u0627\u0636\u063A\u0637 ", std::nullopt},
                                              {" ", std::nullopt},
                                              {"\u0644\u0648\u0633\u064A\u0627", std::nullopt}}));
}

TEST_F(MemoryLookup, CountEntries) {
  auto s = memory::count_entries(m);
  EXPECT_EQ(s.entries, 0u);
  EXPECT_EQ(s.avg_hit_ms, 0.0);
  EXPECT_EQ(s.avg_miss_ms, 0.0);
  put("one line here", "a", "reviewed");
  put("two lines here", "b", "Reviewed");
  put("three lines here", "c", "deepl");
  m.hits = 4;
  m.hit_ms = 10;
  m.misses = 0;
  m.miss_ms = 3;
  s = memory::count_entries(m);
  EXPECT_EQ(s.entries, 3u);
  EXPECT_EQ(s.reviewed, 1u);
  EXPECT_EQ(s.avg_hit_ms, 2.5);
  EXPECT_EQ(s.avg_miss_ms, 0.0);
}

TEST_F(MemoryLookup, FindSimilar) {
  put("press {1} to open the door", "X", "deepl");
  EXPECT_EQ(memory::find_similar(m, "press 0 to open the dor", false), std::nullopt);  // "{" counts differ
  EXPECT_EQ(memory::find_similar(m, "press {1} to open the dor", false), "press {1} to open the door");
  // a held key answers itself in any-rank mode, but not in trusted-only mode when it ranks 4 or less
  EXPECT_EQ(memory::find_similar(m, "press {1} to open the door", false), "press {1} to open the door");
  EXPECT_EQ(memory::find_similar(m, "press {1} to open the door", true), std::nullopt);

  put("the guard is watching you", "Y", "openai");
  EXPECT_EQ(memory::find_similar(m, "the guard is watchlng you", true), std::nullopt);
  EXPECT_EQ(memory::find_similar(m, "the guard is watchlng you", false), "the guard is watching you");

  // a variant without an unknown leading name, held as reviewed, is found in trusted-only mode
  put("what are you doing here", "Z", "reviewed");
  EXPECT_EQ(memory::find_similar(m, "jason what are you doing here", true), "what are you doing here");
  // candidates of fewer than 4 characters once spaces go are passed over
  put("hi yo", "W", "reviewed");
  EXPECT_EQ(memory::find_similar(m, "hi yo", false), "hi yo");
  put("a b c", "V", "reviewed");
  EXPECT_EQ(memory::find_similar(m, "a b c", false), std::nullopt);
}

TEST_F(MemoryLookup, SimilarCacheLimit) {
  put("hold the line", "A", "deepl");
  for (int i = 0; i < 2047; ++i) memory::find_similar(m, "ask " + std::to_string(i), false);
  EXPECT_EQ(m.similar_cache.size(), 2047u);
  memory::find_similar(m, "ask 2047", false);
  EXPECT_EQ(m.similar_cache.size(), 2048u);  // 2047 held: not emptied
  memory::find_similar(m, "ask 2047", true);
  EXPECT_EQ(m.similar_cache.size(), 1u);  // 2048 held: emptied before the 2049th answer
  EXPECT_EQ(m.similar_cache.count("\x01" "ask 2047"), 1u);
  expect_sound(m);
  put("another line", "B", "deepl");
  EXPECT_TRUE(m.similar_cache.empty());  // every change empties it
}

TEST_F(MemoryLookup, LineVariantsAndEdgeWords) {
  const auto v = memory::line_variants(m, "jason what are you doing");
  ASSERT_FALSE(v.empty());
  EXPECT_EQ(v[0], "jason what are you doing");
  EXPECT_NE(std::find(v.begin(), v.end(), "what are you doing"), v.end());
  EXPECT_LE(v.size(), 9u);

  put("jason is here", "A", "deepl");
  for (const auto& variant : memory::line_variants(m, "jason what are you doing")) {
    EXPECT_TRUE(variant.starts_with("jason ")) << variant;
  }
  // the variants of a two-word key: only the key (two words must remain)
  EXPECT_EQ(memory::line_variants(m, "hello there"), std::vector<std::string>{"hello there"});
  // the full order: (0,1) (0,2) (1,0) (1,1) (1,2) (2,0) (2,1) (2,2)
  EXPECT_EQ(memory::line_variants(m, "a b cccc dddd e f"),
            (std::vector<std::string>{"a b cccc dddd e f", "a b cccc dddd e", "a b cccc dddd", "b cccc dddd e f",
                                      "b cccc dddd e", "b cccc dddd", "cccc dddd e f", "cccc dddd e", "cccc dddd"}));

  EXPECT_TRUE(memory::edge_words_droppable(m, {}));
  EXPECT_TRUE(memory::edge_words_droppable(m, {"jaso"}));          // under 5 characters
  EXPECT_FALSE(memory::edge_words_droppable(m, {"jason"}));        // known to the index
  EXPECT_FALSE(memory::edge_words_droppable(m, {"ja5on"}));        // known as a look-alike
  EXPECT_TRUE(memory::edge_words_droppable(m, {"lucia"}));
  EXPECT_TRUE(memory::edge_words_droppable(m, {"lucia", "brown"}));    // 10 characters, unknown
  EXPECT_FALSE(memory::edge_words_droppable(m, {"lucia", "browns"}));  // over 10 characters
}

TEST_F(MemoryLookup, MatchScore) {
  const auto variants = memory::line_variants(m, "where are you go");
  EXPECT_EQ(memory::match_score("where are you go", "where are you going now", variants), std::make_pair(true, 1.0));
  const auto fuzzy = memory::match_score("where are you go", "where is he", variants);
  EXPECT_TRUE(fuzzy.first);
  EXPECT_EQ(fuzzy.second, 0.0);  // below 0.7
  EXPECT_EQ(memory::match_score("where are you go", "w h y", variants), std::make_pair(false, 1.0));
  const auto close = memory::match_score("where are you go", "where are yuo go", variants);
  EXPECT_TRUE(close.first);
  EXPECT_DOUBLE_EQ(close.second, 1.0 - 2.0 / 13);
}

TEST_F(MemoryLookup, GuessReviewedLine) {
  // the reading's words all have 5 letters and are known, so no variant cuts them; scores are exact fractions of 20
  put("alpha bravo charl dezza", "A", "reviewed");  // 2 substitutions: 0.90
  put("alpha bravo charl dzzza", "B", "reviewed");  // 3 substitutions: 0.85
  put("delta delta", "-", "deepl");
  EXPECT_EQ(memory::guess_reviewed_line(m, "Alpha bravo charl delta"), std::nullopt);  // lead 0.05

  memory::TranslationMemory clear_lead(clock.clock());
  std::swap(m, clear_lead);
  put("alpha bravo charl dezza", "A", "reviewed");  // 0.90
  put("a1pha brav0 char1 dzzza", "C", "reviewed");  // 3 + 3 x 0.25: 0.8125
  put("delta delta", "-", "deepl");
  put("alpha bravo charl delta!", "-", "deepl");    // not reviewed: never the answer
  EXPECT_EQ(memory::guess_reviewed_line(m, "Alpha bravo charl delta"), "alpha bravo charl dezza");
  EXPECT_TRUE(memory::remove_key(m, "alpha bravo charl dezza"));
  expect_sound(m);
  // alone, 0.8125 leads "nothing" (0) clearly
  EXPECT_EQ(memory::guess_reviewed_line(m, "Alpha bravo charl delta"), "a1pha brav0 char1 dzzza");
  EXPECT_EQ(memory::guess_reviewed_line(m, "alpha"), std::nullopt);  // one word
}

}  // namespace

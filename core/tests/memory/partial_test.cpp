// Readings in pieces: two remembered lines run together, noise at the edges, a line cut off in its last word, and a
// fragment of a longer remembered line. None of these calls may change what the memory holds.
#include <gtest/gtest.h>

#include <algorithm>

#include "helpers.h"
#include "memory/keys.h"
#include "memory/partial.h"
#include "speaker/match.h"
#include "text/text.h"

namespace {

using memory::Entry;
using memtest::expect_sound;

using Keys = std::optional<std::vector<std::string>>;

class PartialLines : public ::testing::Test {
 protected:
  memtest::FakeClock clock;
  memory::TranslationMemory m{clock.clock(), 7};

  void put(const std::string& en, const std::string& ar = "t", const std::string& source = "deepl") {
    memory::add_entry(m, memory::normalize_key(en), Entry{en, ar, source, std::nullopt, {}});
  }
  // Every entry and the word lists of every held key's words, in a fixed order.
  std::vector<std::string> snapshot() const {
    std::vector<std::string> out;
    m.entries.for_each([&](const Entry& e) {
      out.push_back(memory::entry_to_line(e));
      for (std::string_view w : memory::split_spaces(e.en)) {
        std::string listed;
        for (memory::KeyId id : *m.entries.postings(memory::fold_lookalikes(w))) listed += std::to_string(id) + ",";
        out.push_back(std::string(w) + ":" + listed);
      }
    });
    std::sort(out.begin(), out.end());
    return out;
  }
  void TearDown() override { expect_sound(m); }
  // Runs a lookup and checks that it read only.
  template <class F>
  auto reading(F&& f) {
    const auto held = snapshot();
    auto result = f();
    EXPECT_EQ(snapshot(), held) << "the memory changed";
    return result;
  }
  Keys sentences(const std::string& line, std::vector<std::string> names = {}) {
    return reading([&] {
      return memory::lookup_sentences(m, line, [&](std::string_view w) {
        return std::find(names.begin(), names.end(), w) != names.end();
      });
    });
  }
  std::string completed(const std::string& line) {
    const auto g = reading([&] { return memory::complete_line(m, line); });
    return g ? g->en : "-";
  }
  std::string longer(const std::string& line) {
    const auto g = reading([&] { return memory::find_in_longer_line(m, line); });
    return g ? g->en : "-";
  }
};

Keys keys(std::initializer_list<std::string> k) { return std::vector<std::string>(k); }

TEST_F(PartialLines, KeyOfWordsNeedsAHeldLongEnoughText) {
  for (const char* k : {"abcd", "abc", "go home", "go homes", "go homess", "a b c d e f"}) put(k);
  const struct {
    std::vector<std::string_view> words;
    std::optional<std::string> key;
  } cases[] = {
      {{"abcd"}, "abcd"},            // one word of 4 characters
      {{"abc"}, std::nullopt},       // one word of 3
      {{"go", "home"}, std::nullopt},  // 6 characters over two words
      {{"go", "homes"}, std::nullopt},  // 7
      {{"go", "homess"}, "go homess"},  // 8
      {{"a", "b", "c", "d", "e", "f"}, std::nullopt},  // spaces are not counted
      {{"go", "away", "now"}, std::nullopt},           // long enough but not held
      {{}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(memory::key_of_words(m, c.words), c.key) << testing::PrintToString(c.words);
}

TEST_F(PartialLines, TwoSentencesWithANameBetween) {
  put("where are you");
  put("come here");
  put("stop");
  EXPECT_EQ(sentences("Where are you? Lucia! Come here.", {"lucia"}), keys({"where are you", "come here"}));
  EXPECT_EQ(sentences("where are you come here"), keys({"where are you", "come here"}));
  EXPECT_EQ(sentences("where are you lucia come here"), std::nullopt);  // no name: the later steps find nothing
  EXPECT_EQ(sentences("where are you lucia jones come here", {"lucia jones"}), keys({"where are you", "come here"}));
  // a three-word line can only split in two
  EXPECT_EQ(sentences("come here stop"), keys({"come here", "stop"}));
  EXPECT_EQ(sentences("0 come here 0 stop"), keys({"come here", "stop"}));  // stray zero words go first
  // lines of one or two words
  EXPECT_EQ(sentences("come here"), std::nullopt);
  EXPECT_EQ(sentences("stop"), std::nullopt);

  // with "lucia" no name, a line that holds it whole is found by trimming its edges
  put("are you lucia come here");
  EXPECT_EQ(sentences("where are you lucia come here"), keys({"are you lucia come here"}));
  EXPECT_EQ(sentences("where are you lucia come here", {"lucia"}), keys({"where are you", "come here"}));
}

TEST_F(PartialLines, NamesFromTheSpeakerLookup) {
  put("where are you");
  put("come here");
  const memory::NameTest known = [](std::string_view w) { return speaker::lookup_name(w).has_value(); };
  EXPECT_EQ(memory::lookup_sentences(m, "where are you lucia come here", known), keys({"where are you", "come here"}));
  EXPECT_EQ(memory::lookup_sentences(m, "where are you bread come here", known), std::nullopt);
}

TEST_F(PartialLines, TheProgramsNameTestReadsNamesAsMisread) {
  put("where are you");
  put("come here");
  const struct {
    const char* line;
    Keys keys;
  } cases[] = {
      {"Where are you? Lucla! Come here.", keys({"where are you", "come here"})},  // a misread built-in name
      {"where are you real dimez come here", keys({"where are you", "come here"})},
      {"where are you bank manager come here", keys({"where are you", "come here"})},  // a name of the name list
      {"where are you marcus come here", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(reading([&] { return memory::lookup_sentences(m, c.line); }), c.keys) << c.line;
}

TEST_F(PartialLines, NoiseAtTheEdgesButNeverANegation) {
  put("i will not go there");
  put("give me the money");
  put("go to it");
  const struct {
    const char* line;
    Keys answer;
  } cases[] = {
      {"no i will not go there", std::nullopt},  // "no" is never dropped
      {"well i will not go there", keys({"i will not go there"})},
      {"i will not go there never", std::nullopt},
      {"i will not go there ok", keys({"i will not go there"})},
      {"uh give me the money x", keys({"give me the money"})},                  // one dropped at each end
      {"a b c give me the money", keys({"give me the money"})},               // three at the start
      {"hey you there give me the money", std::nullopt},                       // more than a third dropped
      {"a go to it", std::nullopt},                                             // kept words too short
  };
  for (const auto& c : cases) EXPECT_EQ(sentences(c.line), c.answer) << c.line;
}

TEST_F(PartialLines, CutOffLines) {
  put("meet me at the gas station");
  EXPECT_EQ(sentences("meet me at the gas sta"), keys({"meet me at the gas station"}));
  EXPECT_EQ(sentences("the gas sta"), std::nullopt);                 // three words
  put("meet me at the gas stand");
  EXPECT_EQ(sentences("meet me at the gas sta"), std::nullopt);  // ambiguous
  EXPECT_EQ(sentences("meet me at the gas stat"), keys({"meet me at the gas station"}));

  // at most twice as many words as the reading
  put("go to the very long road that leads far away");
  EXPECT_EQ(sentences("go to the ver"), std::nullopt);
  EXPECT_EQ(sentences("go to the very long r"), keys({"go to the very long road that leads far away"}));
}

TEST_F(PartialLines, CompleteLine) {
  put("meet me at the gas station", "A", "deepl");
  const struct {
    const char* line;
    const char* en;
  } cases[] = {
      {"Meet me at the gas sta\u2026", "meet me at the gas station"},
      {"Meet me at the gas sta...\u2026.", "meet me at the gas station"},
      {"meet me at the gas", "meet me at the gas station"},
      {"meet me at the gas station", "meet me at the gas station"},  // a whole line continues itself
      {"the gas sta", "-"},
      {"meet me at a gas sta", "-"},
  };
  for (const auto& c : cases) EXPECT_EQ(completed(c.line), c.en) << c.line;

  // of several, the best rank, then the shortest
  put("meet me at the gas station now", "B", "deepl");
  EXPECT_EQ(completed("meet me at the gas sta"), "meet me at the gas station");
  put("meet me at the gas station now", "B", "reviewed");
  EXPECT_EQ(completed("meet me at the gas sta"), "meet me at the gas station now");
  put("meet me at the gas station", "A", "reviewed");
  EXPECT_EQ(completed("meet me at the gas sta"), "meet me at the gas station");
}

TEST_F(PartialLines, PlaceholdersAreLeftOutOfTheCompletion) {
  put("Press {1} to talk to the guard now", "<c1>\u0627\u0636\u063A\u0637</c1> {1} \u0644\u0644\u062D\u0627\u0631\u0633 {12} ",
      "reviewed");
  const auto g = memory::complete_line(m, "press to talk to the gua");
  ASSERT_TRUE(g);
  EXPECT_EQ(g->en, "press {1} to talk to the guard now");
  EXPECT_EQ(g->translation, "\u0627\u0636\u063A\u0637 {1} \u0644\u0644\u062D\u0627\u0631\u0633");
  EXPECT_EQ(g->source, "reviewed");
  EXPECT_EQ(sentences("press to talk to the gua"), std::nullopt);
}

// 1 - Levenshtein / longer length, as the longer-line search scores a window.
double similarity(const std::string& a, const std::string& b) {
  const auto x = text::chars(a), y = text::chars(b);
  return 1.0 - static_cast<double>(text::levenshtein(x, y)) / static_cast<double>(std::max(x.size(), y.size()));
}

TEST_F(PartialLines, FindInLongerLine) {
  put("we need to get out of here right now", "A");
  const struct {
    const char* line;
    const char* en;
  } cases[] = {
      {"need to get out of here", "we need to get out of here right now"},
      {"need to gct out of here", "we need to get out of here right now"},  // 17/18
      {"need to gct out of hcre", "-"},                                     // 16/18 < 0.9
      {"we need to get out of here right now", "-"},                        // not inside a longer line
      {"to get out of", "-"},                                               // too short
      {"get out here", "-"},                                                // three words
  };
  for (const auto& c : cases) EXPECT_EQ(longer(c.line), c.en) << c.line;
}

TEST_F(PartialLines, LongerLineNeedsAClearLead) {
  // reading of 22 letters: candidates at 1 - 2/23 and 1 - 2/22 are 0.004 apart
  ASSERT_NEAR(similarity("carrytheeheavyboxashome", "carrytheheavyboxeshome"), 1 - 2.0 / 23, 1e-12);
  ASSERT_NEAR(similarity("carrythaheavyboxeshume", "carrytheheavyboxeshome"), 1 - 2.0 / 22, 1e-12);
  put("please carry thee heavy boxas home");
  EXPECT_EQ(longer("carry the heavy boxes home"), "please carry thee heavy boxas home");
  put("carry tha heavy boxes hume today");
  EXPECT_EQ(longer("carry the heavy boxes home"), "-");

  // reading of 26 letters: 1 - 2/28 against 1 - 2/26, 0.0055 apart
  ASSERT_NEAR(similarity("carrytheeheavyboxestomyhomee", "carrytheheavyboxestomyhome"), 1 - 2.0 / 28, 1e-12);
  ASSERT_NEAR(similarity("carrythaheavyboxestomyhume", "carrytheheavyboxestomyhome"), 1 - 2.0 / 26, 1e-12);
  put("please carry thee heavy boxes to my homee");
  put("carry tha heavy boxes to my hume now");
  EXPECT_EQ(longer("carry the heavy boxes to my home"), "please carry thee heavy boxes to my homee");
}

TEST_F(PartialLines, LongerLinesScoringAlikeAreAmbiguous) {
  put("so you want to get out of here then", "low", "deepl");
  EXPECT_EQ(longer("want to get out of here"), "so you want to get out of here then");
  put("you want to get out of here then ok", "high", "reviewed");  // a better rank does not settle equal scores
  EXPECT_EQ(longer("want to get out of here"), "-");
}

// Which candidates are compared does not depend on the tables' hash seed: of more than 600 with equal counts, the
// first counted are.
TEST(PartialLinesOrder, EqualCountsKeepTheCountingOrder) {
  for (std::uint64_t seed : {1u, 2u, 3u, 99u}) {
    memtest::FakeClock clock;
    memory::TranslationMemory m(clock.clock(), seed);
    const auto add = [&](const std::string& en) {
      memory::add_entry(m, memory::normalize_key(en), Entry{en, "t", "deepl", std::nullopt, {}});
    };
    add("early we must take the long road home today");
    // counted as often as the two real lines, but far from the reading
    for (int i = 0; i < 650; ++i) add("home road long the take must filler " + std::to_string(i));
    add("late we must take the long road home again");
    const auto g = memory::find_in_longer_line(m, "must take the long road home");
    ASSERT_TRUE(g) << seed;
    EXPECT_EQ(g->en, "early we must take the long road home today") << seed;
  }
}

}  // namespace

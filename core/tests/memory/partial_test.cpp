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

// A memory whose common words have long posting lists (over 600 keys for the four rarest words of the readings
// below), so that the longer-line search picks its candidates by the readings' word pairs. Each answer is the one
// the search gave when it counted the words' lists alone.
// (Without the fixture: its check of every word list after the test would cost more than the test.)
TEST(PartialLinesOrder, LongerLineInALargeMemory) {
  memtest::FakeClock clock;
  memory::TranslationMemory m(clock.clock(), 7);
  const auto put = [&](const std::string& en, const std::string& ar = "t", const std::string& source = "deepl") {
    memory::add_entry(m, memory::normalize_key(en), Entry{en, ar, source, std::nullopt, {}});
  };
  const char* fillers[] = {"you", "the", "to", "and", "we", "get", "out", "of", "here", "now", "it", "is"};
  for (int i = 0; i < 700; ++i) {
    std::string line;
    for (int k = 0; k < 7; ++k) line += std::string(fillers[(i * 7 + k * 5 + i / 12) % 12]) + " ";
    put(line + "filler" + std::to_string(i));
  }
  put("listen we need to get out of here right now", "A");
  put("the guards are coming so we need to hide in the barn", "B");
  put("press {1} to open the old wooden door of the cellar", "C", "reviewed");
  put("you should take the left road to reach the old mill", "D", "deepl");
  put("they said you should take the left raod to reach the old mill", "E", "reviewed");
  put("bring me the red flowers from the garden by the river", "F");
  put("bring me the red flowers from the garden by the rivers", "G");
  put("the captain wants to see you in his cabin before dawn tomorrow", "H");
  const struct {
    const char* line;
    const char* en;
  } cases[] = {
      {"we need to get out of here", "listen we need to get out of here right now"},
      {"need to get out of here right", "listen we need to get out of here right now"},
      {"need t0 get 0ut of here right", "listen we need to get out of here right now"},  // look-alike digits
      {"need to gst out of here right", "listen we need to get out of here right now"},  // a wrong letter
      {"coming so we need to hide", "the guards are coming so we need to hide in the barn"},
      {"so we nead to hide in the", "the guards are coming so we need to hide in the barn"},
      {"to open the old wooden door", "press {1} to open the old wooden door of the cellar"},  // placeholder left out
      {"press to open the old wooden", "press {1} to open the old wooden door of the cellar"},
      // the closer line, though the other one is reviewed
      {"take the left road to reach", "you should take the left road to reach the old mill"},
      // two lines hold the reading alike: nothing
      {"the red flowers from the garden", "-"},
      {"wants to see you in his cabin", "the captain wants to see you in his cabin before dawn tomorrow"},
      {"wants to sea yuo in hiss cabin", "-"},  // too many slips
      {"you in his cabin before dawn tomorrow", "the captain wants to see you in his cabin before dawn tomorrow"},
      {"the captain wants to see you in his cabin before dawn tomorrow", "-"},  // a whole line
      {"we get out of here now", "-"},  // common words only, in no line in this order
      {"the barn is on fire", "-"},
  };
  for (const auto& c : cases) {
    const auto g = memory::find_in_longer_line(m, c.line);
    EXPECT_EQ(g ? g->en : "-", c.en) << c.line;
  }
}

// With more than 600 candidates for the reading's rare words, the ones compared are those that hold its word pairs,
// whatever the order the memory learnt them and the tables' hash seed: a line learnt after hundreds of others that
// share the reading's words is found, and two lines that hold the reading alike answer nothing.
TEST(PartialLinesOrder, ManyCandidatesArePickedByTheirWordPairs) {
  for (std::uint64_t seed : {1u, 2u, 3u, 99u}) {
    memtest::FakeClock clock;
    memory::TranslationMemory m(clock.clock(), seed);
    const auto add = [&](const std::string& en) {
      memory::add_entry(m, memory::normalize_key(en), Entry{en, "t", "deepl", std::nullopt, {}});
    };
    // counted as often as the real lines, but far from the reading
    for (int i = 0; i < 650; ++i) add("home road long the take must filler " + std::to_string(i));
    add("late we must take the long road home again");
    auto g = memory::find_in_longer_line(m, "must take the long road home");
    ASSERT_TRUE(g) << seed;
    EXPECT_EQ(g->en, "late we must take the long road home again") << seed;
    add("early we must take the long road home today");
    EXPECT_FALSE(memory::find_in_longer_line(m, "must take the long road home")) << seed;
  }
}

// The word-pair index follows every change of the memory: keys added past its growth, replaced and removed.
TEST(PartialLinesOrder, PairIndexFollowsTheMemory) {
  memtest::FakeClock clock;
  memory::TranslationMemory m(clock.clock(), 5);
  const auto add = [&](const std::string& en, const char* source = "deepl") {
    memory::add_entry(m, memory::normalize_key(en), Entry{en, "t", source, std::nullopt, {}});
  };
  const auto pair = [&](const char* a, const char* b) {
    std::vector<memory::KeyId> ids;
    m.entries.pair_postings(memory::fold_lookalikes(a), memory::fold_lookalikes(b), ids);
    std::vector<std::string> out;
    for (memory::KeyId id : ids) out.push_back(m.entries.entry(id).en);
    return out;
  };
  using L = std::vector<std::string>;
  add("open the {1} door now");
  add("open the door");
  EXPECT_EQ(pair("the", "door"), (L{"open the {1} door now", "open the door"}));  // placeholders passed over
  EXPECT_EQ(pair("door", "the"), L{});
  EXPECT_EQ(pair("0pen", "the"), (L{"open the {1} door now", "open the door"}));  // look-alike letters
  for (int i = 0; i < 1100; ++i) add("w" + std::to_string(i) + " x" + std::to_string(i));  // the index grows
  add("open the door", "reviewed");
  EXPECT_EQ(pair("open", "the"), (L{"open the {1} door now", "open the door"}));
  EXPECT_EQ(pair("w1099", "x1099"), L{"w1099 x1099"});
  memory::remove_key(m, "open the {1} door now");
  EXPECT_EQ(pair("the", "door"), L{"open the door"});
  EXPECT_EQ(pair("door", "now"), L{});
  expect_sound(m);
}

}  // namespace

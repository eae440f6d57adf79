// Line succession on a hand-driven clock: the followers of a line, the misses that make it forget them, the
// prediction from the shared script and the recognition of a misread expected line.
#include <gtest/gtest.h>

#include <algorithm>

#include "helpers.h"
#include "memory/keys.h"
#include "memory/similar.h"
#include "memory/succession.h"

namespace {

using namespace std::chrono_literals;
using memory::Prediction;

class Succession : public ::testing::Test {
 protected:
  memtest::FakeClock clock;
  memory::TranslationMemory m{clock.clock(), 11};

  void script(std::uint64_t n, const std::string& line) {
    m.script[n] = line;
    m.line_positions[line].push_back(n);
  }
  std::vector<std::string> followers(const std::string& p) const {
    std::vector<std::string> out;
    if (const auto it = m.followers.find(std::string_view(p)); it != m.followers.end()) {
      for (const auto& [line, at] : it->second.lines) out.push_back(line);
    }
    return out;
  }
  std::uint32_t misses(const std::string& p) const {
    const auto it = m.followers.find(std::string_view(p));
    return it == m.followers.end() ? 0 : it->second.misses;
  }
};

TEST_F(Succession, EmptyPreviousLineOnlyRefreshesSeen) {
  EXPECT_FALSE(memory::note_recent(m, "", "hello there"));
  EXPECT_EQ(m.seen.at("hello there"), clock.now());
  clock.advance(5s);
  EXPECT_FALSE(memory::note_recent(m, "", "hello there"));
  EXPECT_EQ(m.seen.at("hello there"), clock.now());
  EXPECT_TRUE(m.followers.empty());
}

TEST_F(Succession, FollowersAndMisses) {
  EXPECT_FALSE(memory::note_recent(m, "p", "a"));
  EXPECT_EQ(followers("p"), std::vector<std::string>({"a"}));
  EXPECT_EQ(misses("p"), 0u);  // the list was empty: no miss
  EXPECT_FALSE(memory::note_recent(m, "p", "b"));
  EXPECT_EQ(followers("p"), std::vector<std::string>({"a", "b"}));
  EXPECT_EQ(misses("p"), 1u);
  // a follower seen again: expected, and neither the list nor the counter changes
  EXPECT_TRUE(memory::note_recent(m, "p", "a"));
  EXPECT_EQ(followers("p"), std::vector<std::string>({"a", "b"}));
  EXPECT_EQ(misses("p"), 1u);
  // the second unexpected line in a row empties the list before it is added
  EXPECT_FALSE(memory::note_recent(m, "p", "c"));
  EXPECT_EQ(followers("p"), std::vector<std::string>({"c"}));
  EXPECT_EQ(misses("p"), 0u);

  // nothing after a line: one miss, then a second empties the list
  memory::remove_entry(m, "p");
  EXPECT_EQ(misses("p"), 1u);
  EXPECT_EQ(followers("p"), std::vector<std::string>({"c"}));
  memory::remove_entry(m, "p");
  EXPECT_EQ(misses("p"), 0u);
  EXPECT_TRUE(followers("p").empty());
  memory::remove_entry(m, "p");  // an empty list counts no miss
  memory::remove_entry(m, "unknown");
  EXPECT_EQ(misses("p"), 0u);
  EXPECT_EQ(m.followers.count("unknown"), 0u);

  // with the list empty, an unexpected line resets a counter above 1 (which the misses above never leave)
  m.followers["q"].misses = 5;
  EXPECT_FALSE(memory::note_recent(m, "q", "x"));
  EXPECT_EQ(misses("q"), 0u);
}

TEST_F(Succession, ExpectedLinesKeepTheNewestTwo) {
  script(1, "where have you been");
  script(2, "i was out in town");
  script(3, "doing what exactly");
  EXPECT_FALSE(memory::note_recent(m, "p", "where have you been"));
  EXPECT_TRUE(memory::note_recent(m, "p", "i was out in town"));   // predicted from the first
  EXPECT_TRUE(memory::note_recent(m, "p", "doing what exactly"));  // predicted from both
  EXPECT_EQ(followers("p"), std::vector<std::string>({"i was out in town", "doing what exactly"}));
  EXPECT_EQ(misses("p"), 0u);
}

TEST_F(Succession, PredictionWeights) {
  script(10, "where have you been");
  script(11, "how are you");
  script(12, "fine");
  script(13, "bye");
  script(14, "later");
  memory::note_recent(m, "p", "where have you been");
  EXPECT_EQ(memory::predict_next(m, "p"), (Prediction{{"how are you", 1.0}, {"fine", 0.5}, {"bye", 0.25}}));
  EXPECT_TRUE(memory::predict_next(m, "nobody said this").empty());

  // a second position halves the weights and adds the lines after it; a line keeps its largest weight
  script(20, "where have you been");
  script(21, "bye");
  script(22, "see you");
  EXPECT_EQ(memory::predict_next(m, "p"), (Prediction{{"how are you", 0.5},
                                                        {"fine", 0.25},
                                                        {"bye", 0.5},
                                                        {"see you", 0.25}}));

  // an older follower weighs half; the newest («see you», two short words) predicts nothing
  memory::note_recent(m, "p", "see you");
  EXPECT_EQ(memory::predict_next(m, "p"), (Prediction{{"how are you", 0.25},
                                                        {"fine", 0.125},
                                                        {"bye", 0.25},
                                                        {"see you", 0.125}}));
}

TEST_F(Succession, FollowersThatNameNoConversation) {
  const struct {
    std::string follower;
    int positions;
    bool predicts;
  } cases[] = {
      {"where have you been", 20, true},
      {"where have you been", 21, false},
      {"ok then", 1, false},        // two words of 6 letters
      {"ok then go", 1, true},      // three words
      {"whatsupbuddy", 1, true},    // 12 characters
      {"whatsupbudd", 1, false},
  };
  for (const auto& c : cases) {
    memory::TranslationMemory fresh(clock.clock(), 3);
    for (int i = 0; i < c.positions; ++i) {
      const std::uint64_t n = 100 * static_cast<std::uint64_t>(i);
      fresh.script[n] = c.follower;
      fresh.line_positions[c.follower].push_back(n);
      fresh.script[n + 1] = "next line " + std::to_string(i);
      fresh.line_positions["next line " + std::to_string(i)].push_back(n + 1);
    }
    memory::note_recent(fresh, "p", c.follower);
    EXPECT_EQ(!memory::predict_next(fresh, "p").empty(), c.predicts) << c.follower << " x" << c.positions;
  }
}

TEST_F(Succession, PredictionsLastNineteenSeconds) {
  script(1, "where have you been");
  script(2, "how are you");
  memory::note_recent(m, "p", "where have you been");
  clock.advance(19999ms);  // 19 whole seconds
  EXPECT_EQ(memory::predict_next(m, "p").size(), 1u);
  clock.advance(1ms);
  EXPECT_TRUE(memory::predict_next(m, "p").empty());
  EXPECT_FALSE(memory::note_recent(m, "p", "how are you"));  // no longer expected
}

TEST_F(Succession, SeenIsPrunedPastItsLimit) {
  const memory::Instant start = clock.now();
  const auto fill = [&](memory::TranslationMemory& mem) {
    for (int i = 0; i < 4096; ++i) mem.seen.emplace("old " + std::to_string(i), start);
  };
  // 4096 lines are not past the limit, however old
  memory::TranslationMemory full(clock.clock(), 5);
  fill(full);
  clock.set_steady(start + 120s);
  memory::note_recent(full, "", "one");
  EXPECT_EQ(full.seen.size(), 4097u);

  fill(m);
  m.seen.emplace("extra", start);
  clock.set_steady(start + 59999ms);  // past the limit, but nothing is 60 whole seconds old
  memory::note_recent(m, "", "one");
  EXPECT_EQ(m.seen.size(), 4098u);
  clock.set_steady(start + 60s);
  memory::note_recent(m, "", "two");
  EXPECT_EQ(m.seen.size(), 2u);  // "one" and the new line stay
  EXPECT_EQ(m.seen.count("one"), 1u);
}

class RecentLine : public Succession {
 protected:
  // The reading «please go back to my home» (20 letters) and predicted lines at 2 edits (0.9), 3 (0.85) and 4 (0.8).
  static constexpr const char* kReading = "please go back to my home";
  static constexpr const char* k90 = "pleese go back ta my home";
  static constexpr const char* k85 = "pleese go bick ta my home";
  static constexpr const char* k80 = "pleese go bick ta my hume";

  double score(const char* candidate) {
    return memory::match_score(kReading, candidate, memory::line_variants(m, kReading)).second;
  }
  void expect(const std::vector<const char*>& predicted, std::optional<std::string> answer) {
    memory::TranslationMemory& mem = m;
    mem.script.clear();
    mem.line_positions.clear();
    mem.followers.clear();
    script(1, "where have you been");
    std::uint64_t n = 2;
    for (const char* line : predicted) script(n++, line);
    memory::note_recent(mem, "p", "where have you been");
    EXPECT_EQ(memory::recent_line(mem, "p", kReading), answer) << testing::PrintToString(predicted);
  }
};

TEST_F(RecentLine, ClearLeadOfAGoodMatch) {
  ASSERT_NEAR(score(k90), 0.9, 1e-9);
  ASSERT_NEAR(score(k85), 0.85, 1e-9);
  ASSERT_NEAR(score(k80), 0.8, 1e-9);
  expect({k90}, k90);
  expect({k80, k90}, k90);  // best first, whatever the weights
  expect({k90, k85}, std::nullopt);  // 0.05 ahead
  expect({k90, k80}, k90);           // 0.1 ahead
  expect({k80}, k80);
  EXPECT_EQ(memory::recent_line(m, "nothing seen after this", kReading), std::nullopt);  // no prediction
  EXPECT_EQ(memory::recent_line(m, "p", "?!"), std::nullopt);                            // an empty key
}

TEST_F(RecentLine, HeldLinesAreNeverSwapped) {
  memory::add_entry(m, kReading, memory::Entry{"", "t", "deepl", std::nullopt, {}});
  expect({k90}, std::nullopt);
  expect({k90, kReading}, kReading);
  EXPECT_EQ(memory::recent_line(m, "p", "Please go back to my home!"), kReading);
}

}  // namespace

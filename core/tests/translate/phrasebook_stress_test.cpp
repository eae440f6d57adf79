// Matches racing installs on several threads: every match sees one installed phrasebook whole (its keys and its
// entries together), never a mix of two. Also run under ThreadSanitizer (core/tests/translate_tsan).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "translate/phrasebook.h"

namespace {

std::vector<phrasebook::Entry> book_of(const std::string& name) {
  std::vector<phrasebook::Entry> entries;
  for (int i = 0; i < 20; ++i) entries.emplace_back("Filler line number " + std::to_string(i), name + "-filler");
  entries.emplace_back("Press {X} to jump", name + " {1}");
  entries.emplace_back("Press {X} to jumps", name + "-near");
  return entries;
}

TEST(PhrasebookStress, MatchesSeeTheOldOrTheNewBookWhole) {
  phrasebook::Phrasebook book;
  std::atomic<bool> stop{false};
  std::atomic<int> seen_a{0};
  std::atomic<int> seen_b{0};
  std::atomic<int> wrong{0};

  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&, t] {
      const std::string game = t % 2 ? "game-a" : "game-b";
      const std::string name = t % 2 ? "A" : "B";
      while (!stop.load()) {
        const auto got = book.match_line(game, "ar", "Press ⟦1⟧ to jump", {"cross"});
        if (!got) continue;
        const std::vector<memory::Segment> expected = {{name + " ", std::nullopt}, {"", "icon:cross"}};
        if (*got != expected) ++wrong;
        ++(name == "A" ? seen_a : seen_b);
      }
    });
  }
  for (int round = 0; round < 400; ++round) {
    if (round % 2) book.install("game-a", "ar", book_of("A"));
    else book.install("game-b", "ar", book_of("B"));
  }
  // let every reader see at least one answer of each kind before stopping
  for (int i = 0; i < 2000 && (seen_a.load() == 0 || seen_b.load() == 0); ++i) {
    book.install("game-a", "ar", book_of("A"));
    std::this_thread::yield();
    book.install("game-b", "ar", book_of("B"));
    std::this_thread::yield();
  }
  stop = true;
  for (auto& r : readers) r.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_GT(seen_a.load(), 0);
  EXPECT_GT(seen_b.load(), 0);
}

}  // namespace

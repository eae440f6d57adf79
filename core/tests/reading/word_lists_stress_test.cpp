// The synced word lists under concurrent use: one writer swaps whole lists while readers test texts and repair
// contractions. Readers must see all-old or all-new lists, never a mix. Built also as a ThreadSanitizer program
// (core/tests/reading_tsan, -DQV_TSAN=ON).
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "json/reader.h"
#include "ocr/line_text.h"
#include "ocr/text_tests.h"
#include "ocr/word_lists.h"

namespace {

// Two words that fail every built-in rule; set A accepts the first and rejects the second, set B the other way.
// A reader that mixed A's ok list with B's junk list would find neither word acceptable.
constexpr const char* kDoc[2] = {
    R"({"words": {"zzq": "from-a"}, "junk": ["bcdfgm"], "ok": ["bcdfgk"]})",
    R"({"words": {"zzq": "from-b"}, "junk": ["bcdfgk"], "ok": ["bcdfgm"]})",
};

ocr::WordLists lists(int which) {
  auto doc = json::parse(kDoc[which]);
  return ocr::read_word_lists(*doc);
}

TEST(WordListsStress, ReadersSeeAllOldOrAllNewLists) {
  ocr::set_word_lists(lists(0));
  std::atomic<bool> done{false};
  std::atomic<long> reads{0};
  std::atomic<long> torn{0};

  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&] {
      while (!done.load(std::memory_order_acquire)) {
        if (!ocr::looks_like_text("bcdfgk bcdfgm")) ++torn;
        {
          ocr::WordListsView view;
          const bool a = view->ok == std::vector<std::string>{"bcdfgk"};
          const bool consistent =
              view->words.size() == 1 && view->words[0].second == (a ? "from-a" : "from-b") &&
              view->junk == std::vector<std::string>{a ? "bcdfgm" : "bcdfgk"} &&
              (a || view->ok == std::vector<std::string>{"bcdfgm"});
          if (!consistent) ++torn;
        }
        const std::string fixed = ocr::fix_contractions("dont zzq");
        if (fixed != "don't from-a" && fixed != "don't from-b") ++torn;
        ++reads;
      }
    });
  }

  std::thread writer([&] {
    for (int i = 1; i <= 3000; ++i) ocr::set_word_lists(lists(i % 2));
    // keep swapping until the readers have had a fair share of turns
    for (int i = 0; reads.load() < 2000 && i < 200000; ++i) ocr::set_word_lists(lists(i % 2));
    done.store(true, std::memory_order_release);
  });
  writer.join();
  for (auto& r : readers) r.join();

  EXPECT_EQ(torn.load(), 0);
  EXPECT_GT(reads.load(), 0);
  ocr::set_word_lists({});
  EXPECT_FALSE(ocr::looks_like_text("bcdfgk"));
}

}  // namespace

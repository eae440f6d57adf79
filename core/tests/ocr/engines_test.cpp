// The recogniser pair and the choice of the entry that reads a page or an area.
#include <gtest/gtest.h>

#include <thread>

#include "config/types.h"
#include "fake_recognizer.h"
#include "ocr/engines.h"

namespace {

using ocr_test::FakeRecognizer;

// The raw pointers only observe: the engines own both recognisers, so the pointers are valid no
// longer than they are.
struct Pair {
  FakeRecognizer* system;
  FakeRecognizer* paddle;
  ocr::OcrEngines engines;
};

Pair make_pair(bool paddle_ready) {
  auto sys = std::make_unique<FakeRecognizer>();
  auto pad = std::make_unique<FakeRecognizer>();
  pad->ready = paddle_ready;
  // The pointers must be taken before the moves below empty the unique pointers; the objects
  // themselves stay at their addresses.
  Pair p{sys.get(), pad.get(), {}};
  ocr::OcrEngines head;
  head.recognizer = std::move(sys);
  p.engines = ocr::new_engines(std::move(head), std::move(pad));
  return p;
}

// The page preferences are shared by the whole process, so they are cleared on both sides of each
// test to keep one test's choices out of the next.
class Choice : public ::testing::Test {
 protected:
  void SetUp() override { ocr::reset_page_recognizers_for_tests(); }
  void TearDown() override { ocr::reset_page_recognizers_for_tests(); }
};

// The two entries carry opposite flags, and the secondary has no secondary of its own, so the
// chain ends after one step.
TEST_F(Choice, PairShape) {
  auto p = make_pair(true);
  EXPECT_TRUE(p.engines.primary_by_default);
  EXPECT_FALSE(p.engines.is_secondary);
  ASSERT_TRUE(p.engines.secondary);
  EXPECT_TRUE(p.engines.secondary->is_secondary);
  EXPECT_FALSE(p.engines.secondary->primary_by_default);
  EXPECT_FALSE(p.engines.secondary->secondary);
  EXPECT_EQ(p.engines.secondary->recognizer.get(), p.paddle);

  // A new secondary replaces the earlier one; attach_secondary alone leaves primary_by_default as it was.
  auto other = std::make_unique<FakeRecognizer>();
  auto* other_ptr = other.get();
  ocr::OcrEngines head;
  head.recognizer = std::make_unique<FakeRecognizer>();
  auto pair = ocr::attach_secondary(std::move(head), std::make_unique<FakeRecognizer>());
  pair = ocr::attach_secondary(std::move(pair), std::move(other));
  EXPECT_EQ(pair.secondary->recognizer.get(), other_ptr);
  EXPECT_FALSE(pair.primary_by_default);
}

// Readiness is asked at each pick, so a model that becomes ready later is used from the next call
// on. The result refers to an entry of the pair itself, which is why addresses are compared.
TEST_F(Choice, PickTakesTheSecondaryOnlyWhenReady) {
  auto p = make_pair(false);
  EXPECT_EQ(&ocr::pick_recognizer(p.engines), &p.engines);
  p.paddle->ready = true;
  EXPECT_EQ(&ocr::pick_recognizer(p.engines), p.engines.secondary.get());
  ocr::OcrEngines alone;
  alone.recognizer = std::make_unique<FakeRecognizer>();
  EXPECT_EQ(&ocr::pick_recognizer(alone), &alone);
}

TEST_F(Choice, SinglePage) {
  auto p = make_pair(true);
  const auto* primary = &p.engines;
  const auto* secondary = p.engines.secondary.get();
  EXPECT_EQ(&ocr::recognizer_for_page(p.engines, "menu"), secondary);  // nothing stored: secondary when ready
  // "other" is no known reader and acts as if nothing were stored. "pause_map" counts for a single
  // page, though it is ignored in a list of pages.
  ocr::set_page_recognizers({{"menu", "system"}, {"map", "paddle"}, {"odd", "other"}, {"pause_map", "paddle"}});
  EXPECT_EQ(&ocr::recognizer_for_page(p.engines, "menu"), primary);  // "system" wins over a ready secondary
  EXPECT_EQ(&ocr::recognizer_for_page(p.engines, "Menu"), secondary);  // keys are case-sensitive
  EXPECT_EQ(&ocr::recognizer_for_page(p.engines, "map"), secondary);
  EXPECT_EQ(&ocr::recognizer_for_page(p.engines, "odd"), secondary);
  EXPECT_EQ(&ocr::recognizer_for_page(p.engines, "unmapped"), secondary);
  EXPECT_EQ(&ocr::recognizer_for_page(p.engines, "pause_map"), secondary);
  p.paddle->ready = false;
  // A stored "paddle" is a wish, not a guarantee: the primary reads while the secondary is not
  // ready.
  EXPECT_EQ(&ocr::recognizer_for_page(p.engines, "map"), primary);
}

// For a list, one page that wants "paddle" outweighs any that want "system". The mark records that
// wish: 2 for "paddle", 1 for "system" alone, 0 when no listed page counts.
TEST_F(Choice, PageListAndMark) {
  auto p = make_pair(true);
  const auto* primary = &p.engines;
  const auto* secondary = p.engines.secondary.get();

  // Before any preferences: the primary of a pair built by new_engines, mark 0.
  EXPECT_EQ(&ocr::recognizer_for_pages(p.engines, {"a"}), primary);
  EXPECT_EQ(ocr::page_reader_mark(), 0);

  ocr::set_page_recognizers({{"a", "system"}, {"b", "paddle"}, {"pause_map", "paddle"}, {"pause_map_box", "paddle"},
                             {"c", "system"}});
  struct Case {
    std::vector<std::string> keys;
    bool paddle_ready;
    const ocr::OcrEngines* expect;
    int mark;
  };
  // The second case separates wish from outcome: "b" sets the mark to 2, yet the primary reads
  // because the secondary is not ready. In the fifth, "pause_map_box" is passed over and "c" alone
  // gives 1.
  const std::vector<Case> cases = {
      {{"a", "b"}, true, secondary, 2},
      {{"a", "b"}, false, primary, 2},
      {{"a", "c"}, true, primary, 1},
      {{"pause_map"}, true, primary, 0},
      {{"pause_map_box", "c"}, true, primary, 1},
      {{"x", "y"}, true, primary, 0},
      {{}, true, primary, 0},
  };
  for (const auto& c : cases) {
    p.paddle->ready = c.paddle_ready;
    EXPECT_EQ(&ocr::recognizer_for_pages(p.engines, c.keys), c.expect) << c.keys.size();
    EXPECT_EQ(ocr::page_reader_mark(), c.mark) << c.keys.size();
  }
}

// Without primary_by_default, a list with no stored preference goes to the secondary when it is
// ready; a pair from new_engines would give the primary for the same call.
TEST_F(Choice, PageListWithoutPrimaryByDefault) {
  FakeRecognizer* pad = nullptr;
  ocr::OcrEngines head;
  head.recognizer = std::make_unique<FakeRecognizer>();
  auto second = std::make_unique<FakeRecognizer>();
  pad = second.get();
  auto pair = ocr::attach_secondary(std::move(head), std::move(second));
  EXPECT_EQ(&ocr::recognizer_for_pages(pair, {"a"}), pair.secondary.get());
  pad->ready = false;
  EXPECT_EQ(&ocr::recognizer_for_pages(pair, {"a"}), &pair);
}

// The mark belongs to the thread that made the choice. The second thread's own choice of "a" must
// not overwrite the 2 left here by "b".
TEST_F(Choice, MarkIsPerThread) {
  auto p = make_pair(true);
  ocr::set_page_recognizers({{"a", "system"}, {"b", "paddle"}});
  ocr::recognizer_for_pages(p.engines, {"b"});
  int other_mark = -1;
  std::thread t([&] {
    other_mark = ocr::page_reader_mark();  // a new thread starts at 0
    ocr::recognizer_for_pages(p.engines, {"a"});
  });
  // Joining first also makes the read of other_mark below free of a data race.
  t.join();
  EXPECT_EQ(other_mark, 0);
  EXPECT_EQ(ocr::page_reader_mark(), 2);
}

// One thread keeps flipping the preference while three others choose. Readiness stays fixed, so
// only the stored preference can change an answer.
TEST_F(Choice, StoresAndLookupsFromManyThreads) {
  auto p = make_pair(true);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 300; ++i) {
        if (t == 0) {
          ocr::set_page_recognizers({{"a", i % 2 ? "system" : "paddle"}});
        } else {
          const auto& e = ocr::recognizer_for_pages(p.engines, {"a"});
          const int mark = ocr::page_reader_mark();
          // Entry and mark must come from the same view of the preferences. If a lookup read them
          // twice, a store in between could pair mark 2 with the primary.
          EXPECT_TRUE((mark == 2 && &e == p.engines.secondary.get()) || (mark != 2 && &e == &p.engines));
          ocr::recognizer_for_page(p.engines, "a");
        }
      }
    });
  }
  for (auto& t : threads) t.join();
}

// Areas take their reader from the settings passed in, not from the stored page preferences, but
// share the fallback to the primary.
TEST_F(Choice, AreaReaderFromTheSettings) {
  auto p = make_pair(true);
  config::Config settings;
  settings.readers = {{"area:help", "system"}, {"area:subtitles", "paddle"}};
  EXPECT_EQ(&ocr::recognizer_for_reader_key(p.engines, settings, "area:help"), &p.engines);
  EXPECT_EQ(&ocr::recognizer_for_reader_key(p.engines, settings, "area:subtitles"), p.engines.secondary.get());
  p.paddle->ready = false;
  EXPECT_EQ(&ocr::recognizer_for_reader_key(p.engines, settings, "area:subtitles"), &p.engines);
}

// With no setting, "area:subtitles" takes the secondary as soon as it is ready, while
// "area:custom" stays with the primary. An explicit "system" overrides readiness, as
// "area:instructions" shows.
TEST_F(Choice, SubtitlesAndInstructionsUseTheModelReaderByDefaultOnceReady) {
  auto p = make_pair(false);
  config::Config settings;
  settings.readers = {{"area:instructions", "system"}};
  EXPECT_EQ(&ocr::recognizer_for_reader_key(p.engines, settings, "area:subtitles"), &p.engines);  // not ready yet
  p.paddle->ready = true;
  EXPECT_EQ(&ocr::recognizer_for_reader_key(p.engines, settings, "area:subtitles"), p.engines.secondary.get());
  EXPECT_EQ(&ocr::recognizer_for_reader_key(p.engines, settings, "area:instructions"), &p.engines);
  EXPECT_EQ(&ocr::recognizer_for_reader_key(p.engines, settings, "area:custom"), &p.engines);
}

}  // namespace

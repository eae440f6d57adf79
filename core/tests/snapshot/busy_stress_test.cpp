// Many threads asking for snapshots at once, as the hotkey, the command and the home-network page may: at most one
// take runs at a time, every other call is refused with the busy text, a take that fails or throws frees the mark,
// and what one take leaves behind is seen whole by the next. Built into the ThreadSanitizer stress tests as well.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "config/types.h"
#include "fake_recognizer.h"
#include "ocr/engines.h"
#include "shared/captured_frame.h"
#include "snapshot/snapshot.h"

namespace {

capture::CapturedFrame small_frame() {
  capture::CapturedFrame f;
  f.w = 96;
  f.h = 64;
  f.pixels.assign(static_cast<std::size_t>(f.w) * f.h * 4, 40);
  return f;
}

TEST(SnapshotBusyStress, OneTakeAtATimeWhateverHowItEnds) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 30;
  // Every fifth take throws and every seventh fails; on a busy machine one take can outlast all the other threads'
  // rounds, so the threads go on asking until this many takes have run.
  constexpr int kLeastTakes = 21;

  auto fake = std::make_unique<ocr_test::FakeRecognizer>();
  fake->words = {{"Press", 4, 10, 30, 12, 0}, {"start", 40, 10, 30, 12, 0}};
  auto pair = std::make_shared<ocr::OcrEngines>();
  pair->recognizer = std::move(fake);
  const std::shared_ptr<const ocr::OcrEngines> engines = pair;

  config::Config settings;
  settings.snap_service = "local";
  settings.target_lang = "ar";
  snapshot::Snapshots snapshots;
  const capture::CapturedFrame frame = small_frame();

  std::atomic<int> inside{0}, most_inside{0}, asked{0};
  // Touched only inside a take, without a lock of its own: the busy mark alone must order the takes.
  std::string last_taker;
  int takes_seen = 0;

  const auto recognisers_for = [&](const std::string& who) -> snapshot::Recognisers {
    return [&, who]() -> base::Result<std::shared_ptr<const ocr::OcrEngines>> {
      const int now = ++inside;
      int most = most_inside.load();
      while (now > most && !most_inside.compare_exchange_weak(most, now)) {
      }
      last_taker = who;
      ++takes_seen;
      std::this_thread::yield();
      const int n = ++asked;
      --inside;
      if (n % 5 == 0) throw std::runtime_error("recogniser crashed");
      if (n % 7 == 0) return base::Error("recogniser unavailable");
      return engines;
    };
  };
  const snapshot::Lookup lookup = [](std::string_view) -> std::optional<std::vector<snapshot::Segment>> {
    return std::vector<snapshot::Segment>{{"ابدأ", std::nullopt}};
  };

  std::atomic<int> calls{0}, done{0}, busy{0}, failed{0}, thrown{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds || asked.load() < kLeastTakes; ++round) {
        ++calls;
        const std::string who = std::to_string(t) + "/" + std::to_string(round);
        try {
          const auto r = snapshot::take(snapshots, frame, {}, settings, lookup, recognisers_for(who), who);
          if (r) {
            EXPECT_EQ(r->id, who);
            EXPECT_EQ(r->blocks.size(), 1u);
            ++done;
          } else if (r.error().text() == snapshot::kBusy) {
            ++busy;
          } else {
            EXPECT_EQ(r.error().text(), "recogniser unavailable");
            ++failed;
          }
        } catch (const std::runtime_error& e) {
          EXPECT_STREQ(e.what(), "recogniser crashed");
          ++thrown;
        }
      }
    });
  }
  for (auto& th : threads) th.join();

  EXPECT_EQ(most_inside.load(), 1);
  EXPECT_GE(calls.load(), kThreads * kRounds);
  EXPECT_GE(asked.load(), kLeastTakes);
  EXPECT_EQ(done + busy + failed + thrown, calls.load());
  EXPECT_EQ(takes_seen, asked.load());
  EXPECT_EQ(done + failed + thrown, asked.load());
  EXPECT_GT(done.load(), 0);
  EXPECT_GT(failed.load(), 0);
  EXPECT_GT(thrown.load(), 0);
  EXPECT_FALSE(snapshots.busy.load());
  // Free afterwards, and the last take's record reads whole.
  const snapshot::Recognisers last_recognisers = [&]() -> base::Result<std::shared_ptr<const ocr::OcrEngines>> {
    EXPECT_EQ(takes_seen, asked.load());
    last_taker = "last";
    return engines;
  };
  const auto last = snapshot::take(snapshots, frame, {}, settings, lookup, last_recognisers, "last");
  ASSERT_TRUE(last) << last.error().text();
  EXPECT_EQ(last_taker, "last");
  std::printf("takes %d, refused %d, failed %d, thrown %d\n", done.load(), busy.load(), failed.load(), thrown.load());
}

}  // namespace

// The renderer's thread takes render snapshots while the GUI thread writes the render settings and replaces the
// Settings object, as a profile switch does. Also built under ThreadSanitizer (client/tests/snapshot_tsan), where a
// race planted in a call that Qt's event loop runs must be reported.
#include <QCoreApplication>
#include <QObject>
#include <QThread>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "settings_fixture.h"

namespace {

using SnapshotStressTest = SettingsTest;

TEST_F(SnapshotStressTest, ReaderTakesSnapshotsWhileTheGuiThreadWritesAndReplaces) {
  auto cell = std::make_shared<RenderSnapshotCell>();
  std::atomic<bool> stop{false};
  std::atomic<long> reads{0};
  std::atomic<long> bad{0};

  std::thread reader([&] {
    int last_peak = 0;
    while (!stop.load(std::memory_order_relaxed)) {
      const std::shared_ptr<const RenderSnapshot> snapshot = cell->Get();
      // The GUI thread only ever raises the peak, so the snapshots the reader sees never lower it.
      if (snapshot->display_target_peak < last_peak) ++bad;
      last_peak = snapshot->display_target_peak;
      long length = 0;
      for (auto it = snapshot->placebo_values.cbegin(); it != snapshot->placebo_values.cend(); ++it)
      {
        // The render pass copies each pair and hands it on as UTF-8.
        const QString name = it.key();
        const QString text = it.value();
        length += name.toUtf8().size() + text.toUtf8().size();
      }
      if (length == 0 && !snapshot->placebo_values.isEmpty()) ++bad;
      reads.fetch_add(1, std::memory_order_relaxed);
    }
  });

  auto settings = std::make_unique<Settings>("first");
  settings->SetRenderSnapshotCell(cell);
  for (int i = 1; i <= 60; ++i) {
    settings->SetDisplayTargetPeak(i);
    settings->SetPlaceboDebandThreshold(static_cast<float>(i));
    settings->SetVSyncEnabled(i % 2 == 0);
    if (i % 10 == 0) {
      settings->Sync();
      auto next = std::make_unique<Settings>(i % 20 == 0 ? "first" : "second");
      next->SetDisplayTargetPeak(i);
      next->SetRenderSnapshotCell(cell);
      settings = std::move(next);  // the previous object goes while the reader may still hold its snapshot
    }
  }
  // Let the reader see the last snapshot at least once.
  const long seen = reads.load();
  while (reads.load() < seen + 10) std::this_thread::yield();
  stop = true;
  reader.join();
  settings.reset();
  EXPECT_EQ(bad.load(), 0);
  EXPECT_EQ(cell->Get()->display_target_peak, 60);
}

#if defined(QV_SANITIZE_THREAD)
// A race in a call posted to a Qt thread: the call writes a value that the poster writes too, unordered. The checker
// sees it although Qt's event loop (a library built without it) is on the call's stack, and ends the program.
int g_planted = 0;  // written by both threads
std::atomic<bool> g_planted_ran{false};  // relaxed: tells the poster the call ran without ordering the two writes
void RaceInAPostedCall() {
  static int argc = 1;
  static char name[] = "planted_race";
  static char* argv[] = {name, nullptr};
  if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
  QThread worker;
  worker.start();
  QObject target;
  target.moveToThread(&worker);
  QMetaObject::invokeMethod(
      &target,
      [] {
        g_planted = 1;
        g_planted_ran.store(true, std::memory_order_relaxed);
      },
      Qt::QueuedConnection);
  g_planted = 2;
  while (!g_planted_ran.load(std::memory_order_relaxed)) std::this_thread::yield();
  worker.quit();
  worker.wait();
  std::exit(0);
}

TEST(ThreadSanitizerOptions, ReportARaceInACallPostedToAQtThread) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(RaceInAPostedCall(), testing::ExitedWithCode(66), "ThreadSanitizer: data race");
}
#endif

}  // namespace

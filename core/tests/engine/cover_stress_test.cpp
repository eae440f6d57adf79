// Stress test of the cover worker (also built under ThreadSanitizer): two senders (lines, gone texts, resets and the
// pass's covers) against readers that take `shown` and then `covers`, as the live view does.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "engine/cover_worker.h"
#include "engine/covers.h"
#include "support.h"

namespace {

// Passes when every thread can be joined; no particular order or number of events is checked,
// since the interleaving differs from run to run.
TEST(CoverWorkerStress, SendersAgainstReaders) {
  auto sink = std::make_shared<engine_test::RecordingSink>();
  auto shared = std::make_shared<capture::EngineShared>();
  auto [tx, rx] = engine::make_channel<engine::CoverJob>();
  std::thread worker(engine::run_cover_worker, sink, std::move(rx), shared, engine::Clocks{});
  // Shared by both senders, so no number is handed out twice. Taking a number and sending its job
  // are separate steps, so jobs can reach the worker out of number order.
  std::atomic<std::uint64_t> next{0};
  const std::vector<std::string> areas = {"subtitles", "instructions", "help"};

  auto sender = [&](int who, engine::Sender<engine::CoverJob> tx) {
    for (int i = 0; i < 400; ++i) {
      const std::uint64_t n = ++next;
      const std::string& area = areas[static_cast<std::size_t>(i) % areas.size()];
      const auto now = std::chrono::steady_clock::now();
      // Tested before the Gone case: i = 149 fits both conditions and sends a Reset.
      if (i % 50 == 49) {
        tx.send({engine::CoverJob::Reset{n}});
      } else if (i % 3 == 2) {
        // i is at least 2 here, so n is at least 3 and n - 1 cannot wrap. Number n - 1 may have
        // been taken by the other sender.
        tx.send({engine::CoverJob::Gone{area, now - std::chrono::seconds(2), n - 1}});
      } else {
        json::Value cover = json::Value::object();
        cover["seq"] = json::Value::u64(n);
        // Runs on the sender's own thread, so covers change here while the worker handles its
        // queue.
        engine::emit_cover(*sink, *shared, area, cover);
        engine::LineEvent e;
        e.area = area;
        e.en = "line " + std::to_string(n);
        e.en_segments = {{e.en, std::nullopt}, {"\n", std::nullopt}, {"more", std::nullopt}};
        e.segments = {{"سطر", std::nullopt}, {"\n", std::nullopt}, {"آخر", std::nullopt}};
        tx.send({engine::CoverJob::Line{std::move(e), now, n, who == 0, i % 2 == 0}});
      }
      if (i % 20 == 0) sink->take();
      if (i % 40 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  };
  std::atomic<bool> done{false};
  auto reader = [&] {
    std::size_t seen = 0;
    while (!done) {
      // Nested on purpose: covers is taken inside the callback on shown, which exercises that
      // order against the writers.
      shared->shown.with([&](const auto& shown) {
        shared->covers.with([&](const auto& covers) { seen += shown.size() + covers.size(); });
      });
      seen += shared->on_screen.get().size() + shared->live.ring.get().size();
      std::this_thread::yield();
    }
    EXPECT_GE(seen, 0u);
  };
  std::thread r1(reader);
  std::thread r2(reader);
  std::thread s1(sender, 0, tx);
  std::thread s2(sender, 1, tx);
  s1.join();
  s2.join();
  { auto gone = std::move(tx); }
  worker.join();  // returns once both senders' messages are worked off
  // Set only after the worker has ended, so the readers keep reading while the last messages are
  // worked off.
  done = true;
  r1.join();
  r2.join();
}

}  // namespace

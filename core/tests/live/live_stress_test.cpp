// Two pushers, readers and switch flips on one ring; the live view beside a writer that takes the shown map's lock
// before the cover map's, as the cover worker does.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "live/push_line.h"
#include "live/view.h"
#include "shared/engine_shared.h"

namespace {

TEST(LiveStress, PushersReadersAndFlips) {
  capture::LiveLines lines;
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (int p = 0; p < 2; ++p) {
    threads.emplace_back([&, p] {
      for (int i = 0; i < 3000; ++i) {
        // Each pusher has its own area and at cycles through 0 to 49, so the 6000 pushes share 2 x
        // 50 = 100 distinct pairs, and later rounds keep replacing earlier records.
        live::push_line(lines, "area" + std::to_string(p), "en", {{"en", std::nullopt}},
                        {{"line " + std::to_string(i), std::nullopt}}, static_cast<std::uint64_t>(i % 50));
      }
    });
  }
  threads.emplace_back([&] {
    while (!stop) {
      for (const json::Value& rec : lines.ring.get()) ASSERT_TRUE(rec["id"].is_u64());
    }
  });
  threads.emplace_back([&] {
    while (!stop) lines.off = !lines.off.load();
  });
  // The two pushers end by themselves, while the reader and the flipper loop until stop is set.
  // Joining those first would hang.
  threads[0].join();
  threads[1].join();
  stop = true;
  for (std::size_t i = 2; i < threads.size(); ++i) threads[i].join();
  auto recs = lines.ring.get();
  EXPECT_LE(recs.size(), 100u);  // one record per (area, at)
  std::uint64_t last = 0;
  for (const json::Value& rec : recs) last = std::max(last, *rec["id"].as_u64());
  // Only an upper bound holds here, because the flips decide at random which pushes are recorded
  // and get an id.
  EXPECT_LE(last, lines.seq.load());
}

TEST(LiveStress, ViewBesideTheCoverWorker) {
  capture::Guarded<config::Config> settings;
  capture::EngineShared shared;
  live::RunStamp stamp;
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (int i = 0; i < 5000; ++i) {
      // The cover update runs inside the shown update, so both locks are held at once. If
      // build_view waited for shown while holding covers, the two threads could deadlock and the
      // test would hang.
      shared.shown.update([&](auto& shown) {
        shown["a"] = json::Value::u64(static_cast<std::uint64_t>(i));
        shared.covers.update([&](auto& covers) { covers.erase("a"); });
      });
      shared.covers.update([&](auto& covers) { covers["a"] = json::Value::u64(static_cast<std::uint64_t>(i)); });
      shared.phone.set(json::Value::u64(static_cast<std::uint64_t>(i)));
      settings.update([&](config::Config& c) { c.target_lang = i % 2 ? "ar" : "fa"; });
    }
    stop = true;
  });
  std::thread reader([&] {
    while (!stop) {
      json::Value v = live::build_view(settings, shared, stamp);
      // The reader may get here before the first write, so shown has to be an object even while
      // nothing has been stored.
      ASSERT_TRUE(v["shown"].is_object());
    }
  });
  writer.join();
  reader.join();
}

}  // namespace

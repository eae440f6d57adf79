// The content-sync thread merging a new layout in every cycle while other threads read what it replaces: the
// settings, the screen words, the phrasebook and the word lists, and the memory. Built also under ThreadSanitizer,
// which checks the lock order (the settings lock first, the stores' locks inside it; never the settings and the
// memory together).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "config/access.h"
#include "content_sync/run/run.h"
#include "fixture.h"
#include "support/http_server/server.h"
#include "support/test_clock.h"

namespace {

std::string layout_doc(int n) {
  json::Value doc = json::Object{{"version", n + 1}, {"style", json::Object{{"font_size", 20 + n % 10}}}};
  doc["words"]["fa"]["menu"]["Map"] = "نقشه " + std::to_string(n);
  doc["words"]["fa"]["buttons"]["Back"] = "بازگشت";
  doc["phrases"]["fa"]["Welcome {0}"] = "خوش آمدی {1}";
  doc["ocr"] = json::Object{{"junk", json::Array{"qqzz"}}, {"words", json::Object{{"Dont", "Don't"}}}};
  return json::to_string(doc);
}

TEST(SyncLocks, MergesWhileOthersRead) {
  sync_fixture::World w;
  std::atomic<int> generation{0};
  test_support::ScriptedServer server("127.0.0.7");
  ASSERT_TRUE(server.ok());
  server.handle([&](const test_support::Recorded& r) {
    const int n = generation++;
    if (r.path != "/v1/layout/gta6") return test_support::Reply{.status = 304};
    return test_support::Reply{.headers = {{"ETag", "\"l" + std::to_string(n) + "\""}}, .body = layout_doc(n)};
  });
  w.settings->update([&](config::Config& c) { c.server_url = server.origin(); });

  test_support::TestClock clock;
  content_sync::ServiceLink link;
  link.service_base = [&server] { return server.origin(); };
  link.clock = clock.clock();
  auto sync = std::make_shared<content_sync::SyncContext>(std::make_shared<std::atomic<bool>>(false), link);
  auto memory = std::make_shared<memory::MemoryContext>(w.dir.path / "memory", "fa");
  std::atomic<bool> stop{false};
  clock.on_sleep([sync] { sync->pack.now = true; });
  clock.stop_when([&stop] { return stop.load(); });
  const content_sync::RunContext ctx{w.sink, w.settings, memory, w.words, w.phrases, sync, w.paths, "", clock.clock()};
  std::thread syncer([&ctx] { content_sync::run(ctx); });

  std::vector<std::thread> readers;
  std::atomic<long> reads{0};
  readers.emplace_back([&] {
    while (!stop) {
      const std::string game = w.settings->with([](const config::Config& c) { return config::active_game(c); });
      w.words->select_words_key(game, "fa");
      (void)w.words->menu_word("Map");
      ++reads;
    }
  });
  readers.emplace_back([&] {
    while (!stop) {
      (void)w.phrases->match_line("gta6", "fa", "Welcome ⟦1⟧", {"x"});
      ocr::WordListsView lists;
      (void)lists->junk.size();
      ++reads;
    }
  });
  readers.emplace_back([&] {
    while (!stop) {
      { auto m = memory->lock(); }
      (void)w.config();
      ++reads;
    }
  });

  // Generous: under load and ThreadSanitizer a cycle takes a while.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (w.sink->count("config") < 8 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  stop = true;
  syncer.join();
  for (auto& t : readers) t.join();
  EXPECT_GE(w.sink->count("config"), 8u);
  EXPECT_GT(reads.load(), 0);
  EXPECT_GE(w.config().layout_versions.at("gta6"), 8u);
}

}  // namespace

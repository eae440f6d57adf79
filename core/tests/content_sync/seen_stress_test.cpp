// Eight threads note lines while an upload runs: a ledger of what the service stand-in received shows that no line
// is lost and none is sent twice, also lines of the batch in flight that are met again. Also built under
// ThreadSanitizer (core/tests/content_sync_tsan).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/thread_annotations.h"
#include "content_sync/seen.h"
#include "json/reader.h"
#include "support/files.h"
#include "support/http_server/server.h"

namespace {

TEST(SeenStress, NotesDuringAnUploadLoseAndRepeatNoLine) {
  constexpr int kThreads = 8;
  constexpr int kOwn = 300;  // new lines per thread, half while the first batch is in flight
  test_support::TempDir dir("qv-seen-stress");
  std::mutex m;
  std::condition_variable cv;
  bool first_in_flight = false, release = false;
  std::map<std::string, int> received;
  test_support::ScriptedServer server("127.0.0.7");
  server.handle([&](const test_support::Recorded& r) {
    auto body = json::parse(r.body);
    std::unique_lock lock(m);
    if (body && (*body)["lines"].as_array() != nullptr) {
      for (const json::Value& line : *(*body)["lines"].as_array()) ++received[line.str()];
    }
    if (!first_in_flight) {
      first_in_flight = true;
      cv.notify_all();
      cv.wait_for(lock, std::chrono::seconds(60), [&] { return release; });
    }
    return test_support::Reply{};
  });

  tesmir_seen::SeenLines seen;
  for (int i = 0; i < 1200; ++i) tesmir_seen::note_line(seen, "start line " + std::to_string(i));
  content_sync::ServiceLink link;
  link.service_base = [&] { return server.origin(); };
  std::atomic<bool> uploaded{false};
  std::thread uploader([&] { uploaded = tesmir_seen::upload(seen, dir.path, "key", link); });
  {
    std::unique_lock lock(m);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(60), [&] { return first_in_flight; }));
  }
  // While the first batch (start lines 0 to 499) is in flight: every thread meets those lines again and notes half
  // of its own; then the batch is accepted and the rest of the upload runs while the threads note the other half.
  std::atomic<int> phase_one_done{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kOwn; ++i) {
        if (i < kOwn / 2) tesmir_seen::note_line(seen, "start line " + std::to_string((i * 7 + t) % 500));
        if (i == kOwn / 2) ++phase_one_done;
        tesmir_seen::note_line(seen, "thread " + std::to_string(t) + " line " + std::to_string(i));
      }
    });
  }
  while (phase_one_done.load() < kThreads) std::this_thread::yield();
  {
    std::lock_guard lock(m);
    release = true;
    cv.notify_all();
  }
  for (std::thread& t : threads) t.join();
  uploader.join();
  // What came in after the first upload's last batch goes with the next upload.
  EXPECT_TRUE(tesmir_seen::upload(seen, dir.path, "key", link));

  std::lock_guard lock(m);
  std::size_t expected = 1200 + kThreads * kOwn;
  EXPECT_EQ(received.size(), expected);
  for (int i = 0; i < 1200; ++i) EXPECT_EQ(received["start line " + std::to_string(i)], 1) << i;
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kOwn; ++i) EXPECT_EQ(received["thread " + std::to_string(t) + " line " + std::to_string(i)], 1);
  }
  {
    base::MutexLock lock(seen.m);
    EXPECT_TRUE(seen.lines.empty());
  }
  EXPECT_EQ(tesmir_seen::parse_seen_file(test_support::read_file(dir.path / "tesmir-offline-seen.json")),
            std::vector<std::string>{});
}

}  // namespace

// The upload loop of lines met offline bound to the real list, file and upload, against a stand-in of the maker's
// service, on the tests' clock: which minutes send, what a refusal and a blank key keep, and what the file holds.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "background/loops.h"
#include "base/thread_annotations.h"
#include "content_sync/seen.h"
#include "json/reader.h"
#include "support/files.h"
#include "support/http_server/server.h"
#include "support/test_clock.h"

namespace app {
namespace {

using namespace std::chrono_literals;

TEST(OfflineUpload, TheRealUploadThroughTheLoop) {
  test_support::TempDir dir("qv-offline-upload");
  const auto file = dir.path / "tesmir-offline-seen.json";
  test_support::write_file(file, "[\"from the file\"]");
  test_support::TestClock clock;
  const auto start = clock.now();
  const auto minute = [&] { return static_cast<int>((clock.now() - start) / 1min); };

  std::mutex m;
  std::map<int, int> answers = {{3, 204}};        // minute -> status; 200 otherwise
  std::vector<std::pair<int, std::string>> sent;  // minute, body
  test_support::ScriptedServer service("127.0.0.7");
  service.handle([&](const test_support::Recorded& r) {
    std::lock_guard lock(m);
    const int at = minute();
    sent.emplace_back(at, r.body);
    return test_support::Reply{.status = answers.count(at) ? answers[at] : 200};
  });

  tesmir_seen::SeenLines seen;
  tesmir_seen::note_line(seen, "met since the start");
  content_sync::ServiceLink link;
  link.service_base = [&] { return service.origin(); };
  std::string key = "key";
  std::map<int, std::string> file_at;  // the file after each minute's work, seen at the next sleep
  clock.on_sleep([&] {
    const int now = minute();
    file_at[now - 1] = test_support::read_file(file);
    if (now == 2) {  // the engine meets two lines while offline during minute 2
      tesmir_seen::note_line(seen, "offline one");
      tesmir_seen::note_line(seen, "offline two");
    }
    if (now == 3) seen.upload_soon = true;  // an online translation succeeded
    if (now == 12) {
      key = "   ";
      tesmir_seen::note_line(seen, "with a blank key");
      seen.upload_soon = true;
    }
  });
  clock.stop_when([&] { return minute() >= 13; });
  OfflineSeenPorts ports;
  ports.account_key = [&] { return key; };
  ports.upload = [&](const std::string& k) { (void)tesmir_seen::upload(seen, dir.path, k, link); };
  ports.save = [&] { tesmir_seen::save(seen, dir.path); };
  offline_seen_upload_loop(ports, seen.upload_soon, clock.clock());

  std::lock_guard lock(m);
  const std::vector<std::pair<int, std::string>> want = {
      {1, R"({"key":"key","lines":["from the file","met since the start"],"p":"pc"})"},
      {3, R"({"key":"key","lines":["offline one","offline two"],"p":"pc"})"},  // refused with 204
      {11, R"({"key":"key","lines":["offline one","offline two"],"p":"pc"})"},
  };
  EXPECT_EQ(sent, want);
  EXPECT_EQ(file_at[1], "[]");
  EXPECT_EQ(file_at[2], R"(["offline one","offline two"])");
  EXPECT_EQ(file_at[3], R"(["offline one","offline two"])");
  EXPECT_EQ(file_at[11], "[]");
  EXPECT_EQ(file_at[12], R"(["with a blank key"])");  // saved, not sent
  {
    base::MutexLock lock(seen.m);
    EXPECT_EQ(seen.lines, std::vector<std::string>{"with a blank key"});
  }
}

}  // namespace
}  // namespace app

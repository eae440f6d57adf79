// A child process that keeps storing downloaded packs and the offline-seen file is killed at random moments: every
// file it left reads whole, as one of the versions it stored (or the one before).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "content_sync/packs.h"
#include "content_sync/seen.h"
#include "support/child_process.h"
#include "support/files.h"
#include "support/http_server/server.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kFolderVar = "QV_STORE_CRASH_FOLDER";
constexpr const char* kOriginVar = "QV_STORE_CRASH_ORIGIN";

// The pack of generation `n`: about 1 MB, so that its save takes a while.
std::string generation_doc(int n) {
  std::string doc = "{\"gen\":" + std::to_string(n) + ",\"pad\":\"" + std::string(1u << 20, 'p') + "\",\"lines\":[";
  for (int i = 0; i < 200; ++i) doc += (i ? "," : "") + std::string("[\"Line ") + std::to_string(i) + "\",\"سطر\"]";
  return doc + "]}";
}

// The child's body: downloads and stores packs, and notes and saves offline lines, until it is killed.
TEST(StoreCrash, ChildKeepsStoring) {
  const char* folder = std::getenv(kFolderVar);
  const char* origin = std::getenv(kOriginVar);
  if (folder == nullptr || origin == nullptr) GTEST_SKIP() << "runs only as the child of StoreCrash.FilesReadWhole";
  content_sync::SyncContext sync(std::make_shared<std::atomic<bool>>(false));
  auto client = http::Client::make({});
  ASSERT_TRUE(client.ok());
  std::map<std::string, std::string> versions;
  tesmir_seen::SeenLines seen;
  const auto file = *content_sync::pack_file(content_sync::Pack::main, folder, "gta6");
  for (int round = 0;; ++round) {
    (void)content_sync::fetch_pack(sync, *client, content_sync::pack_url(content_sync::Pack::main, origin, "k", "gta6"),
                                   file, "tesmir-pack/gta6", versions);
    for (int i = 0; i < 50; ++i)
      tesmir_seen::note_line(seen, "round " + std::to_string(round) + " line " + std::to_string(i));
    tesmir_seen::save(seen, folder);
  }
}

TEST(StoreCrash, FilesReadWhole) {
  test_support::TempDir dir("qv-store-crash");
  std::mutex m;
  std::set<std::string> served;
  std::atomic<int> generation{0};
  test_support::ScriptedServer server("127.0.0.9");
  server.handle([&](const test_support::Recorded&) {
    const std::string doc = generation_doc(generation++);
    {
      std::lock_guard lock(m);
      served.insert(doc);
    }
    return test_support::Reply{.body = doc};
  });
  std::mt19937 rng(std::random_device{}());
  const fs::path pack = dir.path / "tesmir-pack-gta6.bin";
  const fs::path seen = dir.path / "tesmir-offline-seen.json";
  for (int kill = 0; kill < 12; ++kill) {
    SCOPED_TRACE("kill " + std::to_string(kill));
    const pid_t pid = test_support::spawn_test_child(
        "StoreCrash.ChildKeepsStoring",
        {std::string(kFolderVar) + "=" + dir.path.string(), std::string(kOriginVar) + "=" + server.origin()});
    ASSERT_GT(pid, 0);
    // Let it get going (at least one more download asked for), then kill it at a random moment.
    const std::size_t before = server.request_count();
    EXPECT_TRUE(server.wait_requests(before + 1, std::chrono::seconds(60)));
    std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 300));
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended by itself";

    if (fs::exists(pack)) {
      const std::string bytes = test_support::read_file(pack);
      std::lock_guard lock(m);
      EXPECT_EQ(served.count(bytes), 1u) << "the pack file holds " << bytes.size() << " bytes of no stored version";
    }
    if (fs::exists(seen)) {
      const auto lines = tesmir_seen::parse_seen_file(test_support::read_file(seen));
      ASSERT_TRUE(lines.has_value()) << "the offline-seen file does not read whole";
    }
  }
  EXPECT_TRUE(fs::exists(pack));
  EXPECT_TRUE(fs::exists(seen));
}

}  // namespace

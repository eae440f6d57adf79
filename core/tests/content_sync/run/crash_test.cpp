// A child process that runs sync cycles back to back, each bringing a new game list and layout, is killed at random
// moments: config.json, sync-state.json and every layout-*.json it left read whole, and a next run syncs on.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "config/defaults.h"
#include "config/records.h"
#include "content_sync/layouts.h"
#include "content_sync/run/run.h"
#include "fixture.h"
#include "support/child_process.h"
#include "support/http_server/server.h"
#include "support/test_clock.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kFolderVar = "QV_SYNC_CRASH_FOLDER";
constexpr const char* kOriginVar = "QV_SYNC_CRASH_ORIGIN";

// Generation `n` of the game list (one server game) and of gta6's layout (about 200 kB, so that its save takes a
// while).
std::string games_doc(int n) {
  json::Value game = config::profile_to_value(config::builtin_game_profile());
  game["id"] = "neon";
  game["name"] = "Neon " + std::to_string(n);
  return json::to_string(json::Object{{"version", n + 1}, {"games", json::Array{game}}});
}
std::string layout_doc(int n) {
  json::Value menu = json::Value::object();
  for (int i = 0; i < 2000; ++i) menu["Entry " + std::to_string(i)] = "گزینه " + std::to_string(n);
  json::Value doc = json::Object{{"version", n + 1}, {"style", json::Object{{"font_size", 20 + n % 10}}}};
  doc["words"]["fa"]["menu"] = menu;
  return json::to_string(doc);
}

test_support::Reply generation_reply(const test_support::Recorded& r, std::atomic<int>& generation) {
  const int n = generation++;
  if (r.path == "/v1/layout/games")
    return {.headers = {{"ETag", "\"g" + std::to_string(n) + "\""}}, .body = games_doc(n)};
  if (r.path == "/v1/layout/gta6" || r.path == "/v1/layout/neon") {
    return {.headers = {{"ETag", "\"l" + std::to_string(n) + "\""}}, .body = layout_doc(n)};
  }
  return {.status = 304};
}

// Runs the thread with a cycle asked for in every pass, until `stop` answers true.
void sync_cycles(const fs::path& folder, const std::string& origin, std::function<bool()> stop) {
  test_support::TestClock clock;
  auto settings = std::make_shared<content_sync::SharedSettings>(sync_fixture::default_settings());
  settings->update([&](config::Config& c) {
    c.server_url = origin;
    c.libre_key.clear();
  });
  content_sync::ServiceLink link;
  link.service_base = [origin] { return origin; };
  link.clock = clock.clock();
  auto sync = std::make_shared<content_sync::SyncContext>(std::make_shared<std::atomic<bool>>(false), link);
  clock.on_sleep([sync] { sync->pack.now = true; });
  clock.stop_when(std::move(stop));
  content_sync::Paths paths{folder, folder / "db", folder / "config.json"};
  content_sync::RunContext ctx{std::make_shared<sync_fixture::RecordingSink>(),
                               settings,
                               std::make_shared<memory::MemoryContext>(folder / "db", "fa"),
                               std::make_shared<screens::ScreenWords>(),
                               std::make_shared<phrasebook::Phrasebook>(),
                               sync,
                               paths,
                               "https://site.invalid",
                               clock.clock()};
  content_sync::run(ctx);
}

// The child's body: syncs until it is killed.
TEST(SyncCrash, ChildKeepsSyncing) {
  const char* folder = std::getenv(kFolderVar);
  const char* origin = std::getenv(kOriginVar);
  if (folder == nullptr || origin == nullptr) GTEST_SKIP() << "runs only as the child of SyncCrash.FilesReadWhole";
  sync_cycles(folder, origin, [] { return false; });
}

void expect_whole_files(const fs::path& folder) {
  if (fs::exists(folder / "config.json")) {
    EXPECT_TRUE(config::config_from_text(test_support::read_file(folder / "config.json")))
        << "config.json does not read whole";
  }
  if (fs::exists(folder / "sync-state.json")) {
    EXPECT_TRUE(content_sync::state_from_text(test_support::read_file(folder / "sync-state.json")))
        << "sync-state.json does not read whole";
  }
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("layout-") && name.ends_with(".json")) {
      EXPECT_TRUE(json::parse(test_support::read_file(entry.path()))) << name << " does not read whole";
    }
  }
}

TEST(SyncCrash, FilesReadWhole) {
  test_support::TempDir dir("qv-sync-crash");
  std::atomic<int> generation{0};
  test_support::ScriptedServer server("127.0.0.8");
  ASSERT_TRUE(server.ok());
  server.handle([&](const test_support::Recorded& r) { return generation_reply(r, generation); });
  std::mt19937 rng(std::random_device{}());
  for (int kill = 0; kill < 10; ++kill) {
    SCOPED_TRACE("kill " + std::to_string(kill));
    const pid_t pid = test_support::spawn_test_child(
        "SyncCrash.ChildKeepsSyncing",
        {std::string(kFolderVar) + "=" + dir.path.string(), std::string(kOriginVar) + "=" + server.origin()});
    ASSERT_GT(pid, 0);
    // Let it get going (a few more documents asked for), then kill it at a random moment.
    const std::size_t before = server.request_count();
    EXPECT_TRUE(server.wait_requests(before + 3, std::chrono::seconds(60)));
    std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 300));
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended by itself";
    expect_whole_files(dir.path);
  }
  ASSERT_TRUE(fs::exists(dir.path / "config.json"));

  // A next run takes up from the files left: it offers the tags it kept and merges newer documents.
  const std::size_t before = server.request_count();
  sync_cycles(dir.path, server.origin(), [&] { return server.request_count() >= before + 6; });
  expect_whole_files(dir.path);
  const auto state = content_sync::load_state(content_sync::state_file(dir.path));
  EXPECT_EQ(state.versions.count("layout/games"), 1u);
  EXPECT_EQ(state.versions.count("layout/gta6"), 1u);
  const auto seen = server.requests();
  ASSERT_GE(seen.size(), before + 2);
  EXPECT_NE(seen[before].header("If-None-Match"), nullptr);  // the first ask of the new run offers a kept tag
}

}  // namespace

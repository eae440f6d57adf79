// The content packs' commands through the real command table and dispatcher: the window rule, the status reply with
// the pack files' sizes, the request flags, and the status polled through the command while a pack body arrives.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "app/pack_commands.h"
#include "content_sync/packs.h"
#include "json/reader.h"
#include "support/files.h"
#include "support/http_server/server.h"
#include "test_calls.h"

namespace {

namespace fs = std::filesystem;
using app::test::call;

// Binds only the pack commands over a fresh AppState, with the pack files looked up in a temporary
// folder of the test's own.
class PackCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before the bindings are made, since the commands work on this state and a test switches
    // the offline setting through it.
    state.config = std::make_shared<capture::SharedSettings>(config::Config{});
    app::Bindings b;
    app::bind_pack_commands(b, state, dir.path);
    d = std::make_unique<shell::Dispatcher>(app::table_commands(std::move(b), {}), runtime);
  }
  // Asks through the dispatcher, as a page would. It uses EXPECT, so a failed call doesn't stop
  // the test; a reply that can't be parsed becomes a default json::Value instead of reading
  // through an empty result.
  json::Value status() {
    const auto r = call(*d, "tesmir_offline_status", "{}", "main");
    EXPECT_TRUE(r.ok) << r.text;
    auto v = json::parse(r.text);
    return v ? *v : json::Value();
  }

  // `d` comes last so that it is destroyed first, while the runtime, the state and the folder its
  // commands use still exist.
  test_support::TempDir dir{"qv-pack-commands"};
  app::AppState state;
  shell::Runtime runtime{1, 1};
  std::unique_ptr<shell::Dispatcher> d;
};

TEST_F(PackCommands, BothRefuseEveryWindowButMain) {
  for (const char* name : {"tesmir_offline_status", "tesmir_pack_again"}) {
    for (const char* label : {"overlay-1", "map", "sign-in"}) {
      const auto r = call(*d, name, "{}", label);
      EXPECT_FALSE(r.ok) << name << " " << label;
      EXPECT_EQ(r.text, "not allowed in this window");
    }
  }
  // From main, tesmir_pack_again sets both flags; here they stay down, which shows that the window
  // rule answers before the body runs.
  EXPECT_FALSE(state.content_sync->pack.again.load());
  EXPECT_FALSE(state.content_sync->pack.now.load());
}

TEST_F(PackCommands, StatusReportsThePackRecordAndTheFilesSizes) {
  // The whole text is compared, so a new, renamed or reordered field in the reply fails here. With
  // no files and nothing fetched, the numbers are 0 and the texts empty.
  EXPECT_EQ(call(*d, "tesmir_offline_status", "{}", "main").text,
            R"({"busy":false,"bytes":0,"checked":0,"err":"","err_detail":"","got":0,"lines":0,"on":false,"service":false,"total":0,"version":0})");
  // "service": whether the build names a pack service (here none, then a real host), so that the page words its box.
  state.content_sync->service.service_base = [] { return std::string("https://api.example.test"); };
  EXPECT_EQ(status()["service"].as_bool(), true);
  // The two gta6 files make the 1500 bytes expected below, 300 + 1200; counting the rdr2 file too
  // would give 1550.
  test_support::write_file(dir.path / "tesmir-pack-qv-gta6.bin", std::string(300, 'q'));
  test_support::write_file(dir.path / "tesmir-pack-gta6.bin", std::string(1200, 'm'));
  test_support::write_file(dir.path / "tesmir-pack-rdr2.bin", std::string(50, 'o'));  // another game's: not counted
  content_sync::PackStatus& pack = state.content_sync->pack;
  pack.version = 42;
  pack.busy = true;
  pack.got = 7;
  pack.total = 9;
  pack.lines = 120;
  pack.checked = 1'700'000'000;
  content_sync::set_pack_status(pack, std::string(content_sync::kNoPackText));
  state.config->update([](config::Config& c) { c.tesmir_offline = true; });
  const json::Value v = status();
  EXPECT_EQ(v["bytes"].as_u64(), 1500u);
  EXPECT_EQ(v["version"].as_u64(), 42u);
  EXPECT_EQ(v["busy"].as_bool(), true);
  EXPECT_EQ(v["got"].as_u64(), 7u);
  EXPECT_EQ(v["total"].as_u64(), 9u);
  EXPECT_EQ(v["lines"].as_u64(), 120u);
  EXPECT_EQ(v["checked"].as_u64(), 1'700'000'000u);
  EXPECT_EQ(v["on"].as_bool(), true);
  EXPECT_EQ(v["err"].str(), content_sync::kNoPackText);
}

TEST_F(PackCommands, RefusalsOfThePackAndOfTheTranslationServiceRaiseTheOneAccountCheckFlag) {
  std::atomic<bool>& flag = state.background->check_account_now;
  // Compares addresses, not values: the pack's record and the background state must share one
  // atomic. Two separate flags would both read false here and yet lose a refusal.
  EXPECT_EQ(&state.content_sync->pack.login_rejected, &flag);
  // Raises the flag from the translation side; exchange reads it and lowers it in one step.
  state.translation->login_rejected();
  EXPECT_TRUE(flag.exchange(false));
}

TEST_F(PackCommands, PackAgainSetsBothRequestFlags) {
  EXPECT_EQ(call(*d, "tesmir_pack_again", "{}", "main").text, "null");
  EXPECT_TRUE(state.content_sync->pack.again.load());
  EXPECT_TRUE(state.content_sync->pack.now.load());
}

// Polls the status from this thread while another downloads, to show that `got` never goes back
// and ends at the body's full size.
TEST_F(PackCommands, StatusPolledWhileABodyArrives) {
  test_support::ScriptedServer server("127.0.0.8");
  // 50u << 20 is 52,428,800 bytes of padding, which gives the polling loop time to overlap the
  // download.
  std::string body = "{\"pad\":\"" + std::string(50u << 20, 'x') + "\",\"lines\":[]}";
  // Taken before the body is moved into the reply; afterwards the string's length is unspecified.
  const std::size_t size = body.size();
  server.reply({.headers = {{"ETag", "\"7\""}}, .body = std::move(body)});
  auto client = http::Client::make({});
  ASSERT_TRUE(client.ok());
  std::map<std::string, std::string> versions;
  std::atomic<bool> done{false};
  // The thread uses this function's locals by reference, so nothing may leave the test before the
  // join: destroying a joinable std::thread ends the program. Keep ASSERTs out of the part in
  // between.
  std::thread fetcher([&] {
    EXPECT_TRUE(content_sync::fetch_pack(*state.content_sync, *client,
                                         content_sync::pack_url(content_sync::Pack::qv, server.origin(), "k", "gta6"),
                                         dir.path / "tesmir-pack-qv-gta6.bin", "tesmir-pack-qv/gta6", versions));
    // Set even when the fetch fails, as EXPECT_TRUE carries on; otherwise the loop below would
    // never end.
    done = true;
  });
  std::uint64_t last = 0;
  bool fell = false;
  while (!done.load()) {
    const json::Value v = status();
    const std::uint64_t got = v["got"].as_u64().value_or(0);
    // Sticky: one drop anywhere in the run is remembered. A reply without `got` reads as 0 and so
    // counts as a drop once some bytes have arrived.
    fell |= got < last;
    last = got;
  }
  fetcher.join();
  EXPECT_FALSE(fell);
  const json::Value v = status();
  EXPECT_EQ(v["got"].as_u64(), size);
  EXPECT_EQ(v["total"].as_u64(), size);
  EXPECT_EQ(v["busy"].as_bool(), false);
  EXPECT_EQ(v["bytes"].as_u64(), size);
}

}  // namespace

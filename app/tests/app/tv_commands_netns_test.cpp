// find_tvs and connect_tv end to end in two network namespaces made by the test and joined by a veth pair: the PC side holds
// 10.0.5.7/16 and runs the dispatcher; the TV side answers with a stand-in TV that records every request. Skipped
// where network namespaces cannot be made (not root, no ip tool).
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/tv_commands.h"
#include "capture/state.h"
#include "json/reader.h"
#include "support/files.h"
#include "support/http_server/server.h"
#include "support/netns.h"
#include "test_calls.h"
#include "tv/search/search.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::in_netns;
using test_support::Recorded;
using test_support::Reply;
using test_support::ScriptedServer;

class TvPairingNetworkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    pair = test_support::NetnsPair::make("qvc", {"10.0.5.7", "10.0.5.20"}, why);
    if (!pair) GTEST_SKIP() << why;
    pc = pair->first();
    tvs = pair->second();
    dir = test_support::fresh_dir(fs::temp_directory_path() / ("tv_cmd_net_" + std::to_string(::getpid())));
    state.config = std::make_shared<capture::SharedSettings>(config::Config{});
    state.config->update([](config::Config& c) {
      c.lan_page = true;
      c.lan_port = 8791;
    });
    state.capture = std::make_shared<capture::CaptureState>(capture::new_shared_state());
    state.lan_server->running = true;
    tv::load_list(state.capture->tvs, dir / "tvs.json");
    in_netns(tvs, [&] { tv_server = std::make_unique<ScriptedServer>("10.0.5.20", 8792); });
    ASSERT_TRUE(tv_server->ok());
    tv_server->handle([this](const Recorded& r) {
      if (r.method == "GET" && r.path == "/qrv-tv" && r.header("X-QRV") != nullptr)
        return Reply{.status = 200, .body = R"({"app":"quorvel-tv","id":"tv-1","name":"Living room"})"};
      if (r.method != "POST" || r.path != "/qrv-tv/pair") return Reply{.status = 404};
      return answer;
    });
    // The runtime's threads are made inside the PC's namespace.
    in_netns(pc, [&] {
      runtime = std::make_unique<shell::Runtime>(2, 2);
      app::Bindings b;
      app::TaskBindings t;
      // The real search, with time enough for the stand-in to answer on a busy machine. The connect limit stays: every
      // absent host of the network costs a probe thread that long.
      app::TvPorts ports;
      ports.find = [](tv::TvStore& store) { return tv::find_tvs(store, {}, {.exchange = 8s}); };
      app::bind_tv_commands(b, t, state, std::move(ports));
      d = std::make_unique<shell::Dispatcher>(app::table_commands(std::move(b), std::move(t)), *runtime);
    });
  }
  void TearDown() override {
    if (tv_server) in_netns(tvs, [&] { tv_server.reset(); });
    d.reset();
    runtime.reset();
    pair.reset();
    if (!dir.empty()) fs::remove_all(dir);
  }
  app::test::Reply search() {
    app::test::Reply r;
    in_netns(pc, [&] { r = app::test::call(*d, "find_tvs", "{}", "main"); });
    return r;
  }
  app::test::Reply connect(const std::string& address, const std::string& code = "123 456") {
    app::test::Reply r;
    in_netns(pc, [&] {
      r = app::test::call(*d, "connect_tv", R"({"address":")" + address + R"(","code":")" + code + R"("})", "main");
    });
    return r;
  }

  std::unique_ptr<test_support::NetnsPair> pair;
  std::string pc, tvs;
  fs::path dir;
  app::AppState state;
  std::unique_ptr<ScriptedServer> tv_server;
  Reply answer{.status = 200, .body = R"({"id":"tv-1","name":"Living room"})"};
  std::unique_ptr<shell::Runtime> runtime;
  std::unique_ptr<shell::Dispatcher> d;
};

TEST_F(TvPairingNetworkTest, PairsWithTheTvOnItsPortAndStoresIt) {
  const auto r = connect("  10.0.5.20 ");
  ASSERT_TRUE(r.ok) << r.text;
  EXPECT_EQ(r.text, R"("Living room")");
  ASSERT_EQ(tv_server->request_count(), 1u);
  const Recorded sent = tv_server->requests()[0];
  EXPECT_NE(sent.header("X-QRV"), nullptr);
  auto body = json::parse(sent.body);
  ASSERT_TRUE(body.ok()) << sent.body;
  EXPECT_EQ(*body->find("code")->as_string(), "123456");
  EXPECT_EQ(*body->find("pc")->as_string(), "10.0.5.7:8791");
  EXPECT_EQ(fs::status(dir / "tvs.json").permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(app::test::call(*d, "list_tvs", "{}", "main").text,
            R"([{"id":"tv-1","name":"Living room","online":false,"on":true}])");
}

TEST_F(TvPairingNetworkTest, TheSearchFindsTheTvAndMarksItConnectedOncePaired) {
  const auto before = search();
  ASSERT_TRUE(before.ok) << before.text;
  EXPECT_EQ(before.text, R"([{"address":"10.0.5.20:8792","id":"tv-1","name":"Living room","connected":false}])");
  ASSERT_TRUE(connect("10.0.5.20").ok);
  EXPECT_EQ(search().text, R"([{"address":"10.0.5.20:8792","id":"tv-1","name":"Living room","connected":true}])");
}

TEST_F(TvPairingNetworkTest, RefusalsAndClosedSharing) {
  struct Case {
    const char* name;
    Reply tv;
    std::string address;
    std::function<void()> set;
    std::string reply;
    std::size_t requests;
  };
  const Case cases[] = {
      {"403", {.status = 403, .body = "{}"}, "10.0.5.20", [] {}, "wrong_code", 1},
      {"429", {.status = 429, .body = "{}"}, "10.0.5.20", [] {}, "too_many", 1},
      {"bad 200", {.status = 200, .body = "not json"}, "10.0.5.20", [] {}, "no_answer", 1},
      {"other port", {.status = 200, .body = "{}"}, "10.0.5.20:9000", [] {}, "no_answer", 0},
      {"lan page off", {.status = 200, .body = "{}"}, "10.0.5.20",
       [this] { state.config->update([](config::Config& c) { c.lan_page = false; }); }, "not_sharing", 0},
      {"not listening", {.status = 200, .body = "{}"}, "10.0.5.20", [this] { state.lan_server->running = false; },
       "not_sharing", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    answer = c.tv;
    c.set();
    const std::size_t before = tv_server->request_count();
    const auto r = connect(c.address);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.text, c.reply);
    EXPECT_EQ(tv_server->request_count() - before, c.requests);
  }
  EXPECT_EQ(app::test::call(*d, "list_tvs", "{}", "main").text, "[]");
}

}  // namespace

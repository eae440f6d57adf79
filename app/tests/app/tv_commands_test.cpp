// The TV commands through the real command table and dispatcher over a TV store in a folder of the test's own, with
// the PC's address, the search and the pairing exchange faked: the search's reply, the address rules, the sharing gate (no pairing asked when it is
// closed), the outcomes' texts, and the list, switch and removal with tvs.json.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "app/tv_commands.h"
#include "capture/state.h"
#include "support/files.h"
#include "test_calls.h"

namespace {

namespace fs = std::filesystem;

struct PairAsk {
  std::string address, code, pc_address, pc_name;
  bool operator==(const PairAsk&) const = default;
};

class TvCommandsTest : public ::testing::Test {
 protected:
  TvCommandsTest() {
    state.config = std::make_shared<capture::SharedSettings>(config::Config{});
    state.config->update([](config::Config& c) {
      c.lan_page = true;
      c.lan_port = 8791;
    });
    state.capture = std::make_shared<capture::CaptureState>(capture::new_shared_state());
    state.lan_server->running = true;
    tv::load_list(state.capture->tvs, dir / "tvs.json");
    ports.own_address = [this](std::string_view peer) -> std::optional<std::string> {
      std::lock_guard lock(m);
      peers.emplace_back(peer);
      return own;
    };
    ports.pc_name = [] { return std::string("DESK"); };
    ports.pair = [this](tv::TvStore& s, std::string_view address, std::string_view code, std::string_view pc_address,
                        std::string_view pc_name) {
      std::lock_guard lock(m);
      asked.push_back({std::string(address), std::string(code), std::string(pc_address), std::string(pc_name)});
      if (outcome.result == tv::PairResult::Paired) tv::add_paired(s, {"tv-1", outcome.name, "key", false});
      return outcome;
    };
    ports.find = [this](tv::TvStore& s) {
      std::lock_guard lock(m);
      searched.push_back(&s);
      return found;
    };
  }

  app::test::Reply call(std::string_view name, std::string_view args = "{}", std::string_view label = "main") {
    if (!d) {
      app::Bindings b;
      app::TaskBindings t;
      app::bind_tv_commands(b, t, state, ports);
      d = std::make_unique<shell::Dispatcher>(app::table_commands(std::move(b), std::move(t)), runtime);
    }
    return app::test::call(*d, name, args, label);
  }
  std::string file() {
    std::ifstream in(dir / "tvs.json");
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  fs::path dir = test_support::fresh_dir(fs::temp_directory_path() /
                                         ("tv_commands_" + std::string(::testing::UnitTest::GetInstance()
                                                                           ->current_test_info()
                                                                           ->name())));
  app::AppState state;
  app::TvPorts ports;
  std::mutex m;
  std::optional<std::string> own = "10.0.5.7";
  std::vector<std::string> peers;
  std::vector<PairAsk> asked;
  std::vector<const tv::TvStore*> searched;
  std::vector<tv::FoundTv> found;
  tv::PairOutcome outcome{tv::PairResult::Paired, "Living room"};
  shell::Runtime runtime{2, 2};
  std::unique_ptr<shell::Dispatcher> d;
};

TEST(TvPairAddress, BareAddressesGetTheTvPort) {
  const std::pair<const char*, const char*> cases[] = {
      {"  10.0.5.20 \t", "10.0.5.20:8792"},
      {"10.0.5.20:9000", "10.0.5.20:9000"},
      {"offered:abc", "offered:abc"},
      {" 192.168.100.200", "192.168.100.200:8792"},
      {"10.0.5", "10.0.5"},
      {"tv.local", "tv.local"},
      {"", ""},
  };
  for (const auto& [typed, want] : cases) EXPECT_EQ(app::tv_pair_address(typed), want) << typed;
}

TEST_F(TvCommandsTest, PairsAndListsTheTv) {
  const auto r = call("connect_tv", R"({"address":"  10.0.5.20 ","code":"123 456"})");
  ASSERT_TRUE(r.ok) << r.text;
  EXPECT_EQ(r.text, R"("Living room")");
  EXPECT_EQ(peers, (std::vector<std::string>{"10.0.5.20:8792"}));
  EXPECT_EQ(asked, (std::vector<PairAsk>{{"10.0.5.20:8792", "123 456", "10.0.5.7:8791", "DESK"}}));
  EXPECT_EQ(call("list_tvs").text, R"([{"id":"tv-1","name":"Living room","online":false,"on":true}])");
  EXPECT_NE(file().find("\"Living room\""), std::string::npos);
  EXPECT_EQ(fs::status(dir / "tvs.json").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(TvCommandsTest, OutcomesAndTheSharingGate) {
  struct Case {
    const char* name;
    std::function<void()> set;
    std::string reply;
    bool pairs;  // the pairing was asked
  };
  const Case cases[] = {
      {"wrong code", [&] { outcome = {tv::PairResult::WrongCode, ""}; }, "wrong_code", true},
      {"too many", [&] { outcome = {tv::PairResult::TooManyAttempts, ""}; }, "too_many", true},
      {"no answer", [&] { outcome = {tv::PairResult::NoAnswer, ""}; }, "no_answer", true},
      {"lan page off", [&] { state.config->update([](config::Config& c) { c.lan_page = false; }); }, "not_sharing",
       false},
      {"not listening", [&] { state.lan_server->running = false; }, "not_sharing", false},
      {"no own address", [&] { own.reset(); }, "not_sharing", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    outcome = {tv::PairResult::Paired, "Living room"};
    state.config->update([](config::Config& l) { l.lan_page = true; });
    state.lan_server->running = true;
    own = "10.0.5.7";
    asked.clear();
    c.set();
    const auto r = call("connect_tv", R"({"address":"10.0.5.20","code":"000000"})");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.text, c.reply);
    EXPECT_EQ(asked.size(), c.pairs ? 1u : 0u);
  }
  EXPECT_EQ(call("list_tvs").text, "[]");
  EXPECT_FALSE(fs::exists(dir / "tvs.json"));
}

TEST_F(TvCommandsTest, SearchRepliesTheFoundTvsInTheirOrder) {
  EXPECT_EQ(call("find_tvs").text, "[]");
  found = {{"offered:tv-9", "tv-9", "<b>Attic</b>", false}, {"10.0.5.40:8792", "tv-1", "Den", true}};
  const auto r = call("find_tvs");
  ASSERT_TRUE(r.ok) << r.text;
  EXPECT_EQ(r.text, R"([{"address":"offered:tv-9","id":"tv-9","name":"<b>Attic</b>","connected":false},)"
                    R"({"address":"10.0.5.40:8792","id":"tv-1","name":"Den","connected":true}])");
  EXPECT_EQ(searched, (std::vector<const tv::TvStore*>{&state.capture->tvs, &state.capture->tvs}));
}

TEST_F(TvCommandsTest, SwitchRemoveAndTheWindowRule) {
  tv::add_paired(state.capture->tvs, {"tv-1", "Kitchen", "k1", false});
  tv::add_paired(state.capture->tvs, {"tv-2", "<b>Den</b>", "k2", true});
  const auto before = fs::last_write_time(dir / "tvs.json");
  const std::string text = file();
  // Already on: null, and the file is not written again.
  EXPECT_EQ(call("set_tv_on", R"({"id":"tv-1","on":true})").text, "null");
  EXPECT_EQ(file(), text);
  EXPECT_EQ(fs::last_write_time(dir / "tvs.json"), before);
  EXPECT_EQ(call("set_tv_on", R"({"id":"nope","on":true})").text, "no_tv");
  EXPECT_EQ(call("set_tv_on", R"({"id":"tv-2","on":true})").text, "null");
  EXPECT_EQ(call("list_tvs").text, R"([{"id":"tv-1","name":"Kitchen","online":false,"on":true},)"
                                   R"({"id":"tv-2","name":"<b>Den</b>","online":false,"on":true}])");
  EXPECT_EQ(call("remove_tv", R"({"id":"nope"})").text, "null");
  EXPECT_EQ(call("remove_tv", R"({"id":"tv-1"})").text, "null");
  EXPECT_EQ(call("list_tvs").text, R"([{"id":"tv-2","name":"<b>Den</b>","online":false,"on":true}])");
  const std::pair<const char*, const char*> calls[] = {{"find_tvs", "{}"},
                                                       {"connect_tv", R"({"address":"10.0.5.20","code":"1"})"},
                                                       {"list_tvs", "{}"},
                                                       {"set_tv_on", R"({"id":"tv-2","on":false})"},
                                                       {"remove_tv", R"({"id":"tv-2"})"}};
  for (const auto& [name, args] : calls) EXPECT_EQ(call(name, args, "ov-1").text, "not allowed in this window") << name;
  EXPECT_TRUE(asked.empty());
  EXPECT_TRUE(searched.empty());
  EXPECT_EQ(call("list_tvs").text, R"([{"id":"tv-2","name":"<b>Den</b>","online":false,"on":true}])");
}

}  // namespace

// The PS5 commands through the real command table and dispatcher over a PS5 state in a folder of the test's own:
// each row's reply, its window rule and linking with the registration faked (the search's reply: app/tests/ps5).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "app/ps5_commands.h"
#include "capture/state.h"
#include "support/files.h"
#include "support/http_server/server.h"
#include "test_calls.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kAccount = "AQIDBAUGBwg=";

// Runs the real PS5 state over faked ports: events are collected, registration succeeds at once
// without a network, and program launches are recorded instead of made.
class Ps5CommandsTest : public ::testing::Test {
 protected:
  Ps5CommandsTest() {
    state.config = std::make_shared<capture::SharedSettings>(config::Config{});
    ports.emit = [this](const json::Value& v) { events->emit_to("main", "ps5", v); };
    ports.log_line = [](std::string_view) {};
    // Calls the result handler before it returns, so ps5_link completes within the call. Only the
    // nickname is filled in; the rest of the success record keeps its defaults.
    ports.start_regist = [this](std::string_view host, const std::array<std::uint8_t, 8>& account, std::uint32_t pin,
                                ps::lib::RegistHandler result, ps::lib::LogHandler) -> base::Result<ps::lib::Regist> {
      asked.push_back(std::string(host) + " " + std::to_string(account[0]) + " " + std::to_string(pin));
      ps::lib::RegistSuccess ok;
      ok.nickname = "Den";
      result(ok);
      return ps::lib::Regist{};
    };
  }
  // Apart from the constructor so that a test can see the replies before the state exists, and can
  // change `ports` first; set them before calling this.
  void install() { state.ps5->init(std::make_shared<ps5::Ps5State>(dir, ports)); }
  // Builds the dispatcher on the first call and keeps it. The commands look the PS5 state up when
  // they run: the first test makes its dispatcher before install() and the later calls still find
  // the state.
  app::test::Reply call(std::string_view name, std::string_view args = "{}", std::string_view label = "main") {
    if (!d) {
      app::Bindings b;
      app::TaskBindings t;
      // Records the program and its arguments in one flat list. `launch_ok` is read at each
      // launch, so a test can make the next one fail.
      app::bind_ps5_commands(b, t, state, [this](const std::string& program, const std::vector<std::string>& args) {
        launched.push_back(program);
        for (const auto& a : args) launched.push_back(a);
        return launch_ok;
      });
      d = std::make_unique<shell::Dispatcher>(app::table_commands(std::move(b), std::move(t)), runtime);
    }
    return app::test::call(*d, name, args, label);
  }

  fs::path dir = test_support::appdata_dir("ps5_commands");
  app::AppState state;
  ps5::Ps5Ports ports;
  std::shared_ptr<app::test::FakeEvents> events = std::make_shared<app::test::FakeEvents>();
  std::vector<std::string> asked;
  std::vector<std::string> launched;
  bool launch_ok = true;
  shell::Runtime runtime{2, 2};
  std::unique_ptr<shell::Dispatcher> d;
};

// One long sequence in which each reply depends on the steps before it: sign in, link, wake, sign
// out, forget. Moving a line changes what the later ones should expect.
TEST_F(Ps5CommandsTest, RowsAndTheirReplies) {
  EXPECT_EQ(call("ps5_status").text, "the PS5 state is not ready");
  install();
  EXPECT_EQ(call("ps5_status").text, R"({"signed_in":false,"account":"","account_id":"","sound":true,"volume":100,)"
                                     R"("console":null,"pin_wanted":null,"error":""})");
  // Refused for want of an account before any registration starts: `asked` below holds just the
  // later attempt.
  EXPECT_EQ(call("ps5_link", R"({"host":"10.0.0.9","pin":"1234 5678"})").text,
            "Sign in to PlayStation Network first.");
  EXPECT_EQ(call("ps5_set_account", R"({"id":"nope"})").text, "bad account ID");
  // The spaces around the ID are dropped, as the next status shows.
  EXPECT_EQ(call("ps5_set_account", R"({"id":" AQIDBAUGBwg= "})").text, "null");
  // Volume 250 reads back as 100 in the status below, while the sound switch does change to false.
  EXPECT_EQ(call("ps5_set_sound", R"({"on":false,"volume":250})").text, "null");
  EXPECT_EQ(call("ps5_wake").text, "no PS5 linked");
  const auto linked = call("ps5_link", R"({"host":"10.0.0.9","pin":"1234-5678"})");
  ASSERT_TRUE(linked.ok) << linked.text;
  EXPECT_EQ(linked.text, R"("Den")");
  // Host, first byte of the account ID and PIN as a number: the dash in "1234-5678" is gone by the
  // time the registration sees it.
  EXPECT_EQ(asked, (std::vector<std::string>{"10.0.0.9 1 12345678"}));
  EXPECT_EQ(call("ps5_status").text, R"({"signed_in":true,"account":"","account_id":"AQIDBAUGBwg=","sound":false,)"
                                     R"("volume":100,"console":{"name":"Den","host":"10.0.0.9"},"pin_wanted":null,)"
                                     R"("error":""})");
  EXPECT_EQ(call("ps5_wake").text, "bad keys");  // the fake registration gave empty keys
  EXPECT_EQ(call("ps5_login_pin", R"({"pin":" 4321 "})").text, "null");
  EXPECT_EQ(state.ps5->get()->take_login_pin(), std::optional<std::string>("4321"));
  EXPECT_EQ(call("ps5_sign_out").text, "null");
  EXPECT_EQ(call("ps5_forget").text, "null");
  // Signing out drops the account and forgetting drops the console, but the sound setting outlives
  // both.
  EXPECT_EQ(call("ps5_status").text, R"({"signed_in":false,"account":"","account_id":"","sound":false,"volume":100,)"
                                     R"("console":null,"pin_wanted":null,"error":""})");
  EXPECT_TRUE(state.ps5->get()->console_changed());
  // Every change but the sound sent the status to the main window.
  const auto sent = events->sent();
  ASSERT_FALSE(sent.empty());
  for (const auto& e : sent) {
    EXPECT_EQ(e.to, "main");
    EXPECT_EQ(e.name, "ps5");
  }
}

// Every call has arguments that decode, because they are checked before the window; a bad one
// would answer with its own error and prove nothing about the label.
TEST_F(Ps5CommandsTest, MainWindowOnly) {
  install();
  const std::pair<const char*, const char*> calls[] = {
      {"ps5_status", "{}"},          {"ps5_set_sound", R"({"on":true,"volume":5})"},
      {"ps5_set_account", R"({"id":"AQIDBAUGBwg="})"}, {"ps5_sign_out", "{}"},
      {"ps5_forget", "{}"},          {"ps5_login_pin", R"({"pin":"1"})"},
      {"ps5_wake", "{}"},            {"ps5_find", "{}"},
      {"ps5_link", R"({"host":"10.0.0.9","pin":"12345678"})"},
      {"ps5_login_url", "{}"},       {"ps5_browser_sign_in", "{}"},
      {"ps5_sign_in", "{}"},         {"ps5_sign_in_address", R"({"address":"https://r/x?code=1"})"}};
  for (const auto& [name, args] : calls) EXPECT_EQ(call(name, args, "ov-1").text, "not allowed in this window") << name;
  // No registration, launch, event or changed setting: the refusal comes before the command's
  // body.
  EXPECT_TRUE(asked.empty());
  EXPECT_TRUE(launched.empty());
  EXPECT_TRUE(events->sent().empty());
  EXPECT_EQ(state.ps5->get()->settings(), ps5::Ps5Settings{});
}

TEST_F(Ps5CommandsTest, SignInAddressBrowserAndPastedAddress) {
  test_support::ScriptedServer service;
  // Plays both halves of the sign-in: the POST gets a token, any other request gets the account's
  // ID and name.
  service.handle([](const test_support::Recorded& r) {
    if (r.method == "POST") return test_support::Reply{.body = R"({"access_token":"t"})"};
    return test_support::Reply{.body = R"({"user_id":"1","online_id":"Sara"})"};
  });
  // Must come before install(), which hands the ports to the state.
  ports.psn.service = service.origin();
  ports.psn.redirect_page = "https://redirect.example/remoteplay/redirect";
  install();
  const std::string url = ps5::psn_login_url(ports.psn);
  EXPECT_EQ(call("ps5_login_url").text, json::to_text(json::Value(url)));

  EXPECT_EQ(call("ps5_browser_sign_in").text, json::to_text(json::Value(url)));
  EXPECT_EQ(launched, (std::vector<std::string>{"xdg-open", url}));
  launch_ok = false;
  EXPECT_EQ(call("ps5_browser_sign_in").text, "could not open " + url);
  // Without a window shell (no display) the window cannot open.
  EXPECT_EQ(call("ps5_sign_in").text, "no window shell");

  // A missing code and an empty one are refused alike, without a request: the count below is 2,
  // both from the address that works.
  EXPECT_EQ(call("ps5_sign_in_address", R"({"address":"https://r/x?state=1"})").text, "no code");
  EXPECT_EQ(call("ps5_sign_in_address", R"({"address":"https://r/x?state=1&code="})").text, "no code");
  // The code ends at the "#", and its "%2B" goes into the request body still escaped; decoded, it
  // would arrive there as a bare "+", which a form body reads as a space.
  const auto done = call("ps5_sign_in_address", R"({"address":"https://r/x?state=1&code=ab%2Bc#x"})");
  ASSERT_TRUE(done.ok) << done.text;
  EXPECT_EQ(done.text, "null");
  ASSERT_EQ(service.request_count(), 2u);
  EXPECT_NE(service.requests()[0].body.find("&code=ab%2Bc&"), std::string::npos);
  EXPECT_EQ(state.ps5->get()->settings().account_id, "AQAAAAAAAAA=");
  EXPECT_EQ(state.ps5->get()->settings().account_name, "Sara");

  // A failing service's status and body both reach the page in the error text.
  service.reply({.status = 502, .body = "gateway"});
  EXPECT_EQ(call("ps5_sign_in_address", R"({"address":"https://r/x?code=2"})").text, "PSN answered 502: gateway");
}

TEST_F(Ps5CommandsTest, SetUpHandsTheStoredResolutionToTheSettings) {
  // Written before init_ps5, which reads the folder's stored settings and copies the resolution,
  // 720, into the shared config.
  test_support::write_file(dir / "ps5.json", R"({"resolution":720})");
  auto st = app::init_ps5(state, events, dir);
  EXPECT_EQ(state.config->with([](const config::Config& c) { return c.ps5_resolution; }), 720u);
  EXPECT_EQ(app::init_ps5(state, events, dir), st);  // made once
}

}  // namespace

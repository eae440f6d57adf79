// The account commands as a page calls them: the window rule of all six, the "site" argument, the in-app replies, the
// notice's reply, opening the site, and the account view and sign-out of the stored account.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "account/site.h"
#include "app/account_commands.h"
#include "app_records/prefs.h"
#include "fixture.h"
#include "support/http_server/server.h"
#include "test_calls.h"

namespace {

using namespace account_test;

class AccountCommands : public ::testing::Test {
 protected:
  AccountCommands() {
    state.config = std::make_shared<capture::SharedSettings>(config::Config{});
    auto o = rig.options(site.origin(), service.origin());
    state.account = std::make_shared<tesmir::AccountContext>(
        std::shared_ptr<std::atomic<std::uint64_t>>(state.signals, &state.signals->login_generation), o);
    rig.home.settings = state.config;
    ports.open = [this](const std::string& a) -> base::Status {
      std::lock_guard l(m);
      opened.push_back(a);
      if (open_fails) return base::Error("could not open " + a);
      return {};
    };
    ports.config_path = rig.home.config_path;
    ports.data_dir = rig.dir;
    app::Bindings b;
    app::TaskBindings t;
    app::bind_account_commands(b, t, state, rig.shell, ports);
    d = std::make_unique<shell::Dispatcher>(app::table_commands(std::move(b), std::move(t)), runtime);
  }
  ~AccountCommands() override {
    d.reset();
    state.account.reset();  // joins the attempts' threads
  }
  app::test::Reply call(std::string_view name, std::string_view args = "{}", std::string_view label = "main") {
    return app::test::call(*d, name, args, label);
  }
  std::vector<std::string> opened_now() {
    std::lock_guard l(m);
    return opened;
  }

  test_support::ScriptedServer site{"127.0.0.1"};
  test_support::ScriptedServer service{"127.0.0.2"};
  Rig rig;
  app::AppState state;
  app::AccountCommandPorts ports;
  std::mutex m;
  std::vector<std::string> opened;
  bool open_fails = false;
  shell::Runtime runtime{2, 2};
  std::unique_ptr<shell::Dispatcher> d;
};

TEST_F(AccountCommands, EveryWindowButMainIsRefusedAndNothingStarts) {
  for (const char* name :
       {"tesmir_login", "tesmir_native", "tesmir_min", "tesmir_open_site", "tesmir_account", "tesmir_logout"}) {
    const std::string args = std::string(name) == "tesmir_native" ? R"({"step":"phone","fields":{}})" : "{}";
    const auto r = call(name, args, "overlay-1");
    EXPECT_FALSE(r.ok) << name;
    EXPECT_EQ(r.text, "not allowed in this window") << name;
  }
  EXPECT_EQ(site.request_count() + service.request_count(), 0u);
  EXPECT_TRUE(opened_now().empty());
  EXPECT_TRUE(rig.shell->created().empty());
  EXPECT_EQ(state.signals->login_generation.load(), 0u);
}

TEST_F(AccountCommands, LoginSiteArgument) {
  site.reply({.status = 404});
  // Absent or null: the sign-in window.
  for (const char* args : {"{}", R"({"site":null})"}) {
    const auto r = call("tesmir_login", args);
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(r.text, "null");
  }
  EXPECT_EQ(rig.shell->created().size(), 2u);
  EXPECT_TRUE(opened_now().empty());
  // true: the browser.
  ASSERT_TRUE(call("tesmir_login", R"({"site":true})").ok);
  ASSERT_EQ(opened_now().size(), 1u);
  EXPECT_TRUE(opened_now()[0].starts_with(site.origin() + "/?tsapp_login=1&state="));
  EXPECT_EQ(state.signals->login_generation.load(), 3u);

  const auto bad = call("tesmir_login", R"({"site":"yes"})");
  EXPECT_FALSE(bad.ok);
  EXPECT_TRUE(bad.text.starts_with("invalid args `site` for command `tesmir_login`")) << bad.text;

  open_fails = true;
  const auto failed = call("tesmir_login", R"({"site":true})");
  EXPECT_FALSE(failed.ok);
  EXPECT_TRUE(failed.text.starts_with("could not open " + site.origin() + "/?tsapp_login=1")) << failed.text;
}

TEST_F(AccountCommands, NativeReplies) {
  struct Case {
    test_support::Reply answer;
    std::string fields, reply;
  } cases[] = {
      {{.status = 502, .body = "<html>Bad Gateway</html>"}, "null", R"({"status":502})"},
      {{.status = 200, .body = R"({"step":"done","token":")" + kAppToken.substr(0, 51) + "\"}"}, "{}",
       R"({"message":"ورود کامل نشد؛ دوباره امتحان کنید.","status":500})"},
      {{.status = 200, .body = R"({"step":"code","ticket":"t1"})"}, R"({"phone":"09","n":1})",
       R"({"status":200,"step":"code","ticket":"t1"})"},
      {{.status = 200, .body = R"({"step":"done","token":")" + kAppToken + R"(","name":"Sara"})"}, "{}",
       R"({"name":"Sara","status":200,"step":"done"})"},
  };
  for (const Case& c : cases) {
    site.reply(c.answer);
    const auto r = call("tesmir_native", R"({"step":"verify","fields":)" + c.fields + "}");
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(r.text, c.reply);
  }
  EXPECT_EQ(site.requests()[0].body, R"({"step":"verify"})");
  EXPECT_EQ(site.requests()[2].body, R"({"phone":"09","step":"verify"})");
  EXPECT_EQ(rig.key(), kAppToken);
  EXPECT_EQ(rig.shell->count("tesmir-login"), 1u);
}

TEST_F(AccountCommands, MinReplyAndOpenSite) {
  service.reply({.status = 200, .body = R"({"pc":"0.3.0","msg":"m"})"});
  auto r = call("tesmir_min");
  ASSERT_TRUE(r.ok) << r.text;
  EXPECT_EQ(r.text, R"({"min":"0.3.0","msg":"m","version":"0.2.16"})");
  service.reply({.status = 404});
  EXPECT_EQ(call("tesmir_min").text, R"({"min":"0.3.0","msg":"m","version":"0.2.16"})");
  EXPECT_EQ(test_support::read_file(rig.dir / "tesmir-min.json"), R"({"msg":"m","pc":"0.3.0"})");

  r = call("tesmir_open_site");
  ASSERT_TRUE(r.ok) << r.text;
  EXPECT_EQ(opened_now(), std::vector<std::string>{site.origin()});
  open_fails = true;
  r = call("tesmir_open_site");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.text, "could not open " + site.origin());
}

TEST_F(AccountCommands, AccountAndLogout) {
  test_support::write_file(rig.dir / "tesmir-account.json", R"({"name":"Sara"})");
  EXPECT_EQ(call("tesmir_account").text, R"({"in":false,"name":"","service":true})");
  // Signed out: no request, but saved, "config" sent and the leftover name file removed.
  EXPECT_EQ(call("tesmir_logout").text, "null");
  EXPECT_FALSE(std::filesystem::exists(rig.dir / "tesmir-account.json"));
  EXPECT_TRUE(std::filesystem::exists(rig.dir / "config.json"));
  EXPECT_EQ(rig.shell->count("config"), 1u);

  state.config->update([](config::Config& c) { c.libre_key = kSiteToken; });
  test_support::write_file(rig.dir / "tesmir-account.json", R"({"name":"Sara"})");
  EXPECT_EQ(call("tesmir_account").text, R"({"in":true,"name":"Sara","service":true})");
  EXPECT_EQ(call("tesmir_logout").text, "null");
  ASSERT_TRUE(site.wait_requests(1));
  EXPECT_EQ(site.requests()[0].path, "/wp-json/tsapp/v1/logout");
  EXPECT_EQ(rig.key(), "");
  EXPECT_EQ(call("tesmir_account").text, R"({"in":false,"name":"","service":true})");
  EXPECT_EQ(site.request_count(), 1u);
}

// A build without the maker's site: the page learns there is no account service, and every command that would talk
// to the site refuses with the interface's text, sending and opening nothing.
TEST_F(AccountCommands, WithoutTheSiteEveryCommandRefusesInTheInterfaceLanguage) {
  d.reset();
  state.account = std::make_shared<tesmir::AccountContext>(
      std::shared_ptr<std::atomic<std::uint64_t>>(state.signals, &state.signals->login_generation),
      rig.options("https://site.tesmir.invalid", service.origin()));
  app::Bindings b;
  app::TaskBindings t;
  app::bind_account_commands(b, t, state, rig.shell, ports);
  d = std::make_unique<shell::Dispatcher>(app::table_commands(std::move(b), std::move(t)), runtime);

  EXPECT_EQ(call("tesmir_account").text, R"({"in":false,"name":"","service":false})");
  for (const auto& [name, args] : std::vector<std::pair<std::string, std::string>>{
           {"tesmir_login", "{}"},
           {"tesmir_login", R"({"site":true})"},
           {"tesmir_native", R"({"step":"phone","fields":{"phone":"09121234567"}})"},
           {"tesmir_open_site", "{}"}}) {
    const auto r = call(name, args);
    EXPECT_FALSE(r.ok) << name << " " << args;
    EXPECT_EQ(r.text, tesmir::kNoAccountService) << name << " " << args;
  }
  // Signing out still clears what is stored, with no request.
  state.config->update([](config::Config& c) { c.libre_key = kSiteToken; });
  EXPECT_EQ(call("tesmir_account").text, R"({"in":true,"name":"","service":false})");
  EXPECT_EQ(call("tesmir_logout").text, "null");
  EXPECT_EQ(rig.key(), "");
  EXPECT_EQ(site.request_count(), 0u);
  EXPECT_TRUE(opened_now().empty());
  EXPECT_TRUE(rig.shell->created().empty());
  EXPECT_EQ(state.signals->login_generation.load(), 0u);
}

}  // namespace

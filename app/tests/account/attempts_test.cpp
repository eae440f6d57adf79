// Sign-in attempts against a loopback stand-in of the site's claim endpoint, with a recording shell and a clock the
// test moves: the claim route (status not looked at), the two routes racing, attempts replacing each other, the
// cancel, the ten minutes, a failing browser and the sign-in window.
#include <gtest/gtest.h>

#include <string>

#include "account/requests.h"
#include "account/site.h"
#include "app_records/prefs.h"
#include "fixture.h"
#include "support/deadline.h"
#include "support/http_server/server.h"
#include "support/raw_client/client.h"

namespace {

using namespace account_test;

struct Opened {
  std::string address, state;
  std::uint16_t port = 0;
  explicit Opened(std::string a = {}) : address(std::move(a)) {
    if (address.empty()) return;
    state = address.substr(address.find("state=") + 6, 32);
    port = static_cast<std::uint16_t>(std::stoi(address.substr(address.find("&port=") + 6)));
  }
};

class Attempts : public ::testing::Test {
 protected:
  Attempts() {
    site.reply({.status = 404, .body = "{\"code\":\"no\"}"});
  }
  void make(tesmir::AccountOptions o) { ctx = std::make_unique<tesmir::AccountContext>(rig.generation, std::move(o)); }
  void make() { make(rig.options(site.origin())); }
  Opened start(std::optional<bool> in_site = true) {
    std::string seen;
    const auto st = tesmir::start_login(*ctx, rig.home, [&](const std::string& a) {
      seen = a;
      return base::Status();
    }, in_site);
    EXPECT_TRUE(st.ok()) << st.error().text();
    return Opened(seen);
  }
  std::string callback(const Opened& o, const std::string& token, const std::string& state = {}) {
    return test_client::exchange(o.port, "GET /tsapp-login?state=" + (state.empty() ? o.state : state) +
                                             "&token=" + token + "&name=N HTTP/1.1\r\n\r\n");
  }
  bool ended() { return eventually([&] { return ctx->running() == 0; }); }

  test_support::ScriptedServer site;
  Rig rig;
  std::unique_ptr<tesmir::AccountContext> ctx;
};

TEST_F(Attempts, ClaimWithErrorStatusAndValidTokenSignsIn) {
  make();
  site.handle([](const test_support::Recorded& r) {
    if (r.path != "/wp-json/tsapp/v1/claim") return test_support::Reply{.status = 404};
    return test_support::Reply{.status = 500, .body = "{\"token\":\"" + kSiteToken + "\",\"name\":\"Sara\"}"};
  });
  const Opened o = start();
  ASSERT_TRUE(eventually([&] { return rig.shell->count("tesmir-login") == 1; }));
  EXPECT_EQ(rig.key(), kSiteToken);
  EXPECT_EQ(tesmir::stored_account_name(rig.dir), "Sara");
  const auto reqs = site.requests();
  ASSERT_FALSE(reqs.empty());
  EXPECT_EQ(reqs[0].method, "POST");
  EXPECT_EQ(reqs[0].body, "{\"state\":\"" + o.state + "\"}");
  EXPECT_EQ(*reqs[0].header("Content-Type"), "application/json");
  // "config" (without the token) before "tesmir-login".
  const auto ev = rig.shell->events();
  ASSERT_EQ(ev.size(), 2u);
  EXPECT_EQ(ev[0].name, "config");
  EXPECT_EQ(ev[0].payload["libre_key"], json::Value(""));
  EXPECT_EQ(ev[1].payload, json::Value("Sara"));
  EXPECT_NE(test_support::read_file(rig.dir / "config.json").find(kSiteToken), std::string::npos);
  EXPECT_EQ(test_support::mode_of(rig.dir / "config.json") & 0777, 0600u);

  // The claim route came first: a later valid callback still gets the success page and stores nothing again.
  EXPECT_NE(callback(o, kSiteToken).find("200 OK"), std::string::npos);
  ASSERT_TRUE(ended());
  EXPECT_EQ(rig.shell->count("config"), 1u);
  EXPECT_EQ(rig.shell->count("tesmir-login"), 1u);
  EXPECT_EQ(rig.shell->count("tesmir-login-failed"), 0u);
}

TEST_F(Attempts, UnfitClaimAnswersAreRetriedUntilTheDeadline) {
  make();
  std::atomic<int> n{0};
  site.handle([&](const test_support::Recorded&) {
    const char* bodies[] = {"not json", "{\"token\":\"tsk\"}", "[1]", "{\"token\":5}", "{\"token\":\"xyz_abcdef\"}"};
    return test_support::Reply{.status = 200, .body = bodies[n++ % 5]};
  });
  start();
  ASSERT_TRUE(site.wait_requests(6));
  EXPECT_EQ(rig.key(), "");
  rig.clock.advance(10min);
  ASSERT_TRUE(ended());
  EXPECT_EQ(rig.shell->count("tesmir-login-failed"), 1u);
  EXPECT_EQ(rig.shell->events().back().payload, json::Value(tesmir::kLoginFailed));
  EXPECT_EQ(rig.shell->count("tesmir-login"), 0u);
}

TEST_F(Attempts, ANewerAttemptEndsTheOlderSilently) {
  make();
  const Opened first = start();
  const Opened second = start();
  ASSERT_NE(first.state, second.state);
  ASSERT_NE(first.port, second.port);
  // The first port is closed within one accept pass.
  ASSERT_TRUE(eventually([&] { return !test_client::RawClient(first.port).connected(); },
                         test_support::deadline_limit(2s)));
  EXPECT_NE(callback(second, kSiteToken, first.state).find("400 Bad Request"), std::string::npos);
  EXPECT_NE(callback(second, kSiteToken).find("200 OK"), std::string::npos);
  EXPECT_TRUE(eventually([&] { return rig.key() == kSiteToken; }));
  rig.clock.advance(10min);
  ASSERT_TRUE(ended());
  EXPECT_EQ(rig.shell->count("tesmir-login-failed"), 0u);
  EXPECT_EQ(rig.shell->count("tesmir-login"), 1u);
}

TEST_F(Attempts, CancelEndsWithoutEventAndLeavesTheWindow) {
  make();
  const Opened o = start(false);
  ASSERT_EQ(rig.shell->created().size(), 1u);
  rig.generation->fetch_add(1);  // tesmir_login_cancel
  ASSERT_TRUE(ended());
  EXPECT_TRUE(rig.shell->events().empty());
  EXPECT_TRUE(rig.shell->exists(tesmir::kLoginWindow));
  EXPECT_FALSE(test_client::RawClient(o.port).connected());
}

TEST_F(Attempts, FailingBrowserIsTheReplyWhileThePollRunsOn) {
  make();
  const auto st = tesmir::start_login(*ctx, rig.home, [](const std::string& a) {
    return base::Status(base::Error("could not open " + a));
  }, std::nullopt);
  ASSERT_FALSE(st.ok());
  EXPECT_TRUE(st.error().text().starts_with("could not open " + site.origin() + "/?tsapp_login=1&state="));
  EXPECT_TRUE(site.wait_requests(2));
  EXPECT_EQ(ctx->running(), 1u);
  rig.clock.advance(10min);
  ASSERT_TRUE(ended());
  EXPECT_EQ(rig.shell->count("tesmir-login-failed"), 1u);
}

TEST_F(Attempts, SignInWindowReplacesTheOldOneAndClosesOnSuccess) {
  make();
  rig.shell->add_window("main");
  rig.shell->add_window(std::string(tesmir::kLoginWindow));
  (void)start(false);
  ASSERT_EQ(rig.shell->created().size(), 1u);
  const shell::WindowOptions w = rig.shell->created()[0];
  EXPECT_EQ(w.label, "tesmir-login");
  EXPECT_EQ(w.title, "ورود به تسمیر");
  EXPECT_EQ(w.width, 480);
  EXPECT_EQ(w.height, 780);
  EXPECT_EQ(w.init_script, tesmir::sign_in_start_script());
  EXPECT_EQ(w.allowed_hosts, std::vector<std::string>{"127.0.0.1"});
  EXPECT_TRUE(w.page.starts_with(site.origin() + "/?tsapp_login=1&state="));
  const Opened from_window(w.page);
  EXPECT_NE(callback(from_window, kSiteToken).find("200 OK"), std::string::npos);
  ASSERT_TRUE(eventually([&] { return rig.shell->count("tesmir-login") == 1; }));
  // The event goes out first; the window is closed and the main window raised right after it.
  ASSERT_TRUE(eventually([&] { return rig.shell->calls().size() >= 5; }));
  EXPECT_EQ(rig.shell->calls(), (std::vector<std::string>{"destroy tesmir-login", "create tesmir-login",
                                                          "destroy tesmir-login", "unminimize main", "focus main"}));

  // A window that cannot be made sends the page to the browser.
  rig.shell->create_fails = true;
  const Opened browser = start(false);
  EXPECT_FALSE(browser.address.empty());
}

TEST_F(Attempts, UnsetSiteFailsBeforeAnythingIsSent) {
  auto o = rig.options("https://site.tesmir.invalid");
  make(o);
  auto r = tesmir::start_login(*ctx, rig.home, [](const std::string&) { return base::Status(); }, true);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), tesmir::kNoAccountService);
  o = rig.options(site.origin());
  o.site.token_prefix = "";
  make(o);
  r = tesmir::start_login(*ctx, rig.home, [](const std::string&) { return base::Status(); }, false);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), tesmir::kNoAccountService);
  EXPECT_EQ(ctx->running(), 0u);
  EXPECT_TRUE(rig.shell->created().empty());
  EXPECT_EQ(site.request_count(), 0u);
}

}  // namespace

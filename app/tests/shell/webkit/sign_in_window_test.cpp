// A site sign-in in the real WebKitGTK window under a private X server: the sign-in window on a loopback stand-in of
// the maker's site, whose start script sends the sign-in form without a click (and only on the sign-in page), the
// site's redirect to the attempt's loopback callback, and the stored sign-in closing the window; a window on a foreign
// page shows no page of another host.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "account/sign_in.h"
#include "app_records/prefs.h"
#include "json/writer.h"
#include "support/files.h"
#include "support/http_server/server.h"
#include "webkit_shell/webkit_shell.h"
#include "xserver.h"

namespace {

using namespace std::chrono_literals;

std::string query_member(const std::string& query, const std::string& name) {
  for (std::size_t start = 0; start <= query.size();) {
    const std::size_t end = std::min(query.find('&', start), query.size());
    const std::string piece = query.substr(start, end - start);
    if (piece.starts_with(name + "=")) return piece.substr(name.size() + 1);
    start = end + 1;
  }
  return {};
}

constexpr const char* kToken = "tsk_WebKit-Token";

class SignInWindow : public x11_test::XTest {};

TEST_F(SignInWindow, StartScriptSendsTheFormAndTheCallbackStoresTheSignIn) {
  setenv("DISPLAY", x11_test::server()->display().c_str(), 1);
  // Another host, whose sign-in page (if a window showed it) would have its form sent by the start script.
  test_support::ScriptedServer elsewhere("127.0.0.2");
  const std::string elsewhere_page = elsewhere.origin() + "/?tsapp_login=1";
  elsewhere.reply({.status = 200, .headers = {{"Content-Type", "text/html; charset=utf-8"}},
                   .body = "<!doctype html><html><body><form method=\"post\" action=\"/?tsapp_login=1\"><button>go"
                           "</button></form></body></html>"});
  std::mutex m;
  std::string state, port;
  test_support::ScriptedServer site;
  site.handle([&](const test_support::Recorded& r) {
    const auto html = [](std::string body) {
      return test_support::Reply{.status = 200, .headers = {{"Content-Type", "text/html; charset=utf-8"}},
                                 .body = "<!doctype html><html><body>" + body + "</body></html>"};
    };
    const std::string form = "<form method=\"post\" action=\"/?tsapp_login=1&amp;from=";
    if (r.method == "GET" && r.path == "/" && query_member(r.query, "tsapp_login") == "1") {
      std::lock_guard l(m);
      state = query_member(r.query, "state");
      port = query_member(r.query, "port");
      return html("<form action=\"/search\"><input name=q></form>" + form + "signin\"><button>go</button></form>");
    }
    if (r.method == "GET" && r.path == "/plain")
      return html(form + "plain\"><button>go</button></form>");
    if (r.method == "GET" && r.path == "/away")
      return html("<script>location.href = '" + elsewhere_page + "';</script>");
    if (r.method == "POST" && r.path == "/" && query_member(r.query, "from") == "signin") {
      std::lock_guard l(m);
      return test_support::Reply{.status = 302,
                                 .headers = {{"Location", "http://127.0.0.1:" + port + "/tsapp-login?state=" + state +
                                                              "&token=" + kToken + "&name=Web+Kit"}}};
    }
    return test_support::Reply{.status = 404};
  });

  auto sh = std::shared_ptr<shell::Shell>(shell::make_webkit_shell(
      [](std::string_view) -> std::optional<shell::PageFile> { return std::nullopt; }));
  ASSERT_NE(sh, nullptr);
  const auto dir = test_support::appdata_dir("sign-in-window");
  tesmir::Home home{sh, std::make_shared<capture::SharedSettings>(config::Config{}), dir / "config.json", dir};
  tesmir::AccountOptions o;
  o.site = {site.origin(), "tsk_", {}};
  o.waits.claim_first = 60s;  // the callback alone
  auto ctx = std::make_unique<tesmir::AccountContext>(std::make_shared<std::atomic<std::uint64_t>>(0), o);

  // A page that is not the sign-in page keeps its form.
  ASSERT_TRUE(sh->create_window({.label = "other", .page = site.origin() + "/plain?x=1", .title = "other",
                                 .init_script = std::string(tesmir::sign_in_start_script())}));
  // A page that leaves for another host stays where it was.
  ASSERT_TRUE(sh->create_window({.label = "away", .page = site.origin() + "/away", .title = "away",
                                 .init_script = std::string(tesmir::sign_in_start_script())}));
  std::atomic<bool> started{false}, stored{false};
  std::thread driver([&] {
    const auto login = tesmir::start_login(*ctx, home, [](const std::string&) {
      return base::Status(base::Error("the browser is not used here"));
    }, false);
    EXPECT_TRUE(login.ok()) << login.error().text();
    started = true;
    for (int i = 0; i < 3000 && !stored; ++i) {
      std::this_thread::sleep_for(10ms);
      stored = home.settings->with([](const config::Config& c) { return c.libre_key == kToken; });
    }
    elsewhere.wait_requests(1, 60s);  // the "away" window's visit, which a loaded machine can make late
    std::this_thread::sleep_for(500ms);  // time for a form the script must not send
    sh->exit(stored ? 0 : 1);
  });
  const int code = sh->run();
  driver.join();
  ASSERT_EQ(code, 0) << "the sign-in was not stored";
  EXPECT_EQ(tesmir::stored_account_name(dir), "Web Kit");
  EXPECT_FALSE(sh->exists(tesmir::kLoginWindow));
  std::size_t posts_from_plain = 0, posts_from_signin = 0;
  for (const auto& r : site.requests()) {
    if (r.method != "POST") continue;
    posts_from_plain += query_member(r.query, "from") == "plain";
    posts_from_signin += query_member(r.query, "from") == "signin";
  }
  EXPECT_EQ(posts_from_signin, 1u);
  EXPECT_EQ(posts_from_plain, 0u);
  EXPECT_EQ(test_support::mode_of(dir / "config.json") & 0777, 0600u);
  // The other host was asked for its page, but the window never showed it.
  ASSERT_FALSE(elsewhere.requests().empty());
  for (const auto& r : elsewhere.requests()) EXPECT_EQ(r.method, "GET");
  ctx.reset();
}

}  // namespace

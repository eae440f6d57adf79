// The PSN sign-in window in the real WebKitGTK shell under a private X server: a plain-http loopback stand-in of the
// account service whose authorize page redirects to the redirect page, which the window's navigation handler stops
// before anything of it loads; one finishing thread stores the account and closes the window; the error parameters
// become the status error; the window keeps its web data in "psn-web".
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include "ps5/ps5_native/psn.h"
#include "ps5/ps5_native/state.h"
#include "support/files.h"
#include "support/http_server/server.h"
#include "webkit_shell/webkit_shell.h"
#include "xserver.h"

namespace {

using namespace std::chrono_literals;
using test_support::Recorded;
using test_support::Reply;

class PsnWindow : public x11_test::XTest {};

// Polls `done` every 10 ms for up to 30 s.
template <class F>
bool wait_for(F done) {
  for (int i = 0; i < 3000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return done();
}

TEST_F(PsnWindow, RedirectIsStoppedAndOneThreadStoresTheAccountOrTheError) {
  setenv("DISPLAY", x11_test::server()->display().c_str(), 1);
  // The redirect page: the window must never ask it for anything.
  test_support::ScriptedServer redirect_host("127.0.0.3");
  redirect_host.reply({.status = 200, .body = "redirect page"});
  const std::string redirect = redirect_host.origin() + "/remoteplay/redirect";

  std::mutex m;
  std::string redirect_query = "state=1&code=ab%2Bc";
  test_support::ScriptedServer service;
  service.handle([&](const Recorded& r) {
    if (r.method == "GET" && r.path == ps5::kAuthorizePath) {
      std::lock_guard l(m);
      return Reply{.status = 302, .headers = {{"Location", redirect + "?" + redirect_query}}};
    }
    if (r.method == "POST" && r.path == ps5::kTokenPath) return Reply{.body = R"({"access_token":"tok-abc"})"};
    if (r.method == "GET" && r.path == std::string(ps5::kTokenPath) + "/tok-abc") {
      return Reply{.body = R"({"user_id":"1","online_id":"Kit"})"};
    }
    return Reply{.status = 404};
  });

  const auto dir = test_support::appdata_dir("psn-window");
  ps5::Ps5Ports ports;
  ports.emit = [](const json::Value&) {};
  ports.log_line = [](std::string_view) {};
  ports.psn.service = service.origin();
  ports.psn.redirect_page = redirect;
  auto state = std::make_shared<ps5::Ps5State>(dir, std::move(ports));

  auto sh = std::shared_ptr<shell::Shell>(shell::make_webkit_shell(
      [](std::string_view) -> std::optional<shell::PageFile> { return std::nullopt; }));
  ASSERT_NE(sh, nullptr);

  auto posts = [&] {
    std::size_t n = 0;
    for (const auto& r : service.requests()) n += r.method == "POST";
    return n;
  };
  std::string failure;
  auto check = [&](bool ok, const std::string& what) {
    if (!ok && failure.empty()) failure = what;
    return ok;
  };
  std::thread driver([&] {
    // Twice: one window.
    const auto first = ps5::open_psn_sign_in(state, sh, dir);
    const auto second = ps5::open_psn_sign_in(state, sh, dir);
    check(first.ok() && second.ok(), "the window did not open");
    std::size_t windows = 0;
    for (const auto& label : sh->labels()) windows += label == "psn";
    check(windows == 1, "not one psn window");
    check(wait_for([&] { return state->settings().account_id == "AQAAAAAAAAA=" && !sh->exists("psn"); }),
          "the account was not stored and the window closed");
    check(state->settings().account_name == "Kit", "the online id was not stored");
    check(posts() == 1, "not one token request");

    // The service's refusals, with and without a description: the status error; the account stays.
    const std::pair<std::string, std::string> refusals[] = {
        {"error=access_denied", "PSN: access_denied"},
        {"error=access_denied&error_description=Sign-in+was+cancelled", "PSN: Sign-in was cancelled"},
    };
    for (const auto& [query, error] : refusals) {
      {
        std::lock_guard l(m);
        redirect_query = query;
      }
      check(ps5::open_psn_sign_in(state, sh, dir).ok(), "the window did not open again");
      check(wait_for([&] { return state->status().error == error && !sh->exists("psn"); }), "no error " + error);
    }
    check(state->settings().account_id == "AQAAAAAAAAA=", "a refusal changed the account");
    check(posts() == 1, "a refusal sent a token request");
    sh->exit(0);
  });
  const int code = sh->run();
  driver.join();
  ASSERT_EQ(code, 0);
  EXPECT_EQ(failure, "");
  // The code as the redirect gave it, decoded and encoded again.
  for (const auto& r : service.requests()) {
    if (r.method == "POST") EXPECT_NE(r.body.find("&code=ab%2Bc&"), std::string::npos) << r.body;
  }
  EXPECT_TRUE(redirect_host.requests().empty()) << "the redirect page was loaded";
  EXPECT_EQ(test_support::mode_of(dir / "psn-web") & 0777, 0700u);
}

}  // namespace

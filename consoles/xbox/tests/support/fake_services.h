// The services the Xbox calls talk to, scripted on one loopback HTTPS server (its certificate from a test CA made
// once per process). Tests move their contexts' time on the shared test clock (support/test_clock.h).
//
//   test_support::FakeXbox fake;                         // the usual answers of the token chain and login
//   fake.script("POST /gs/v2/login/user", {{.status = 503}, {.body = "{...}"}});  // in order; the last repeats
//   auto ctx = fake.context();                           // every service value pointing at the fake
//   ... calls ...
//   EXPECT_EQ(fake.paths(), (std::vector<std::string>{"POST /account/token", ...}));
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "xbox/lib/context.h"
#include "support/http_server/server.h"

namespace test_support {

// The headers a call set, in order (the transport's own Host, Content-Length and the like left out).
std::vector<std::pair<std::string, std::string>> own_headers(const Recorded& r);

// The test CA of this process (made at first use).
const TestCa& xbox_test_ca();

// Markers that stand for the secrets the chain handles; tests look for them in error texts.
inline constexpr const char* kRefreshMarker = "RT-secret-refresh-0001";
inline constexpr const char* kAccessMarker = "AT-secret-access-0002";
inline constexpr const char* kUserMarker = "UT-secret-user-0003";
inline constexpr const char* kXstsMarker = "XT-secret-xsts-0004";
inline constexpr const char* kGsMarker = "GS-secret-gs-0005";

class FakeXbox {
 public:
  // On 127.0.0.1 (or another loopback address of the test CA's certificate).
  explicit FakeXbox(std::string host = "127.0.0.1");

  std::string origin() const { return server_.origin(); }
  // A context whose addresses point at this fake: "{origin}/account", "/auth", "/sts", "/gs", "/control",
  // "/presence", "/cmd" (console commands), "/msa" (account sign-in); the web origin is "https://www.xbox.test" and
  // the purpose address "http://account.test/purpose::" (neither contacted).
  std::shared_ptr<xbox::Context> context(std::optional<base::Clock> clock = std::nullopt) const;

  // Answers of "METHOD /path" (the query left out), in order; the last one repeats. Unscripted: 404 "unscripted".
  void script(const std::string& method_path, std::vector<Reply> replies);
  // Called on the server's thread with every request before it is answered (for a test that moves its clock
  // while the service "works").
  void on_request(std::function<void(const Recorded&)> hook);
  // Answers computed per request: a reply from `f` is sent instead of the scripted one (called on the server's
  // thread, under the fake's lock: it must not call back into the fake).
  void answer_with(std::function<std::optional<Reply>(const Recorded&)> f);
  // The default answers of the grant (kAccessMarker, the refresh token "RT-rotated", 3600 s), user token, XSTS
  // (uhs "UH1", gamertag "Tag") and streaming login (kGsMarker, one region "{origin}/rA").
  void script_chain();

  // The chain and a home-play session start for console "F1" (awake): the session "/rA/v5/sessions/home/S1",
  // provisioned at once, with a keep-alive period of `keep_alive` seconds.
  void script_session_start(int keep_alive = 60);

  std::vector<Recorded> requests() const { return server_.requests(); }
  // The requests of one "METHOD /path", in order.
  std::vector<Recorded> sent(const std::string& method_path) const;
  // "METHOD /path" of every request, in order.
  std::vector<std::string> paths() const;
  std::size_t count(const std::string& method_path) const;

  ScriptedServer& server() { return server_; }

 private:
  mutable std::mutex mu_;
  std::map<std::string, std::deque<Reply>> scripts_;
  std::function<void(const Recorded&)> hook_;
  std::function<std::optional<Reply>(const Recorded&)> answer_;
  // Last, so it goes first: its thread answers from the members above until it is stopped.
  ScriptedServer server_;
};

}  // namespace test_support

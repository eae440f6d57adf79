// The request path and the error texts: encodings, answers by status, redirects, broken text, refused headers,
// missing service values, TLS trust, stops, and every display and user text.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "xbox/home/api.h"
#include "xbox/home/console.h"
#include "json/writer.h"
#include "xbox/lib/context.h"
#include "xbox/lib/error.h"
#include "xbox/lib/request.h"
#include "support/fake_services.h"
#include "support/http_server/server.h"

namespace {

using test_support::FakeXbox;
using test_support::Reply;
using xbox::XboxError;
namespace lib = xbox::lib;

xbox::Result<std::string> get(const xbox::Context& ctx, const std::string& url,
                              std::vector<http::Header> headers = {}, std::stop_token stop = {}) {
  auto client = lib::new_http_client(ctx);
  if (!client) return client.error();
  http::Request req{.method = "GET", .url = url, .headers = std::move(headers)};
  return lib::send_json(*client, std::move(req), stop);
}

std::string repeat(std::string_view piece, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

TEST(XboxEncoding, PercentEncodingAndFormBodies) {
  const std::pair<std::string, std::string> cases[] = {
      {"~-_.", "~-_."}, {"aZ09", "aZ09"}, {"é", "%C3%A9"}, {"+", "%2B"}, {" ", "%20"},
      {"/", "%2F"},     {":", "%3A"},     {"", ""},        {"a&b=c", "a%26b%3Dc"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(lib::percent_encode(in), out) << in;

  EXPECT_EQ(lib::form_urlencode({{"client_id", "1f907974-e22b"},
                                 {"grant_type", "refresh_token"},
                                 {"scope", "xboxlive.signin openid profile offline_access"}}),
            "client_id=1f907974-e22b&grant_type=refresh_token&scope=xboxlive.signin%20openid%20profile%20offline_access");
  EXPECT_EQ(lib::form_urlencode({}), "");
  EXPECT_EQ(lib::form_urlencode({{"a b", "~x"}}), "a%20b=~x");
}

TEST(XboxEncoding, VersionRangeAndLiveHeaders) {
  EXPECT_EQ(json::to_string(xbox::transport::version_range(7)), R"({"maxVersion":7,"minVersion":1})");
  xbox::Context ctx;
  ctx.services.web_origin = "https://www.xbox.test";
  const http::Request r = lib::xbox_live_headers(http::Request{}, ctx);
  EXPECT_EQ(r.headers, (std::vector<http::Header>{{"x-xbl-contract-version", "1"},
                                                  {"Cache-Control", "no-cache"},
                                                  {"Content-Type", "application/json"},
                                                  {"Origin", "https://www.xbox.test"},
                                                  {"Referer", "https://www.xbox.test/"}}));
}

TEST(XboxSend, AnswersByStatus) {
  // 1xx answers never reach a caller as final answers over the wire, so the rule is checked on its own too
  struct Case {
    long status;
    bool ok;
  };
  for (const Case c : {Case{199, false}, {200, true}, {204, true}, {299, true}, {300, false}, {404, false}}) {
    auto r = lib::answer_outcome(c.status, "https://h.test:8443/a?b", "body");
    EXPECT_EQ(r.ok(), c.ok) << c.status;
    if (!r.ok()) {
      EXPECT_EQ(r.error(), XboxError::http("h.test", "body", static_cast<std::uint16_t>(c.status)));
    }
  }

  FakeXbox fake;
  auto ctx = fake.context();
  fake.script("GET /s", {{.status = 200, .body = R"({"a":1})"}, {.status = 204}, {.status = 299, .body = "x"},
                         {.status = 300, .body = "multi"}});
  EXPECT_EQ(*get(*ctx, fake.origin() + "/s"), R"({"a":1})");
  EXPECT_EQ(*get(*ctx, fake.origin() + "/s"), "");
  EXPECT_EQ(*get(*ctx, fake.origin() + "/s"), "x");
  EXPECT_EQ(get(*ctx, fake.origin() + "/s").error(), XboxError::http("127.0.0.1", "multi", 300));
  const auto seen = fake.requests();
  ASSERT_EQ(seen.size(), 4u);
  ASSERT_NE(seen[0].header("Accept"), nullptr);
  EXPECT_EQ(*seen[0].header("Accept"), "application/json");
}

TEST(XboxSend, ErrorBodiesTravelWholeAndDisplayCut) {
  FakeXbox fake;
  auto ctx = fake.context();
  const std::string long_body = repeat("é", 5000);
  fake.script("GET /long", {{.status = 503, .body = long_body}});
  fake.script("GET /empty", {{.status = 500}});
  fake.script("GET /broken", {{.status = 200, .body = "a\xFF" "b\xE2\x82"}});
  auto e = get(*ctx, fake.origin() + "/long").error();
  EXPECT_EQ(e.body, long_body);
  EXPECT_EQ(e.text(), "HTTP 503 from 127.0.0.1: " + repeat("é", 300));
  EXPECT_EQ(get(*ctx, fake.origin() + "/empty").error().text(), "HTTP 500 from 127.0.0.1: ");
  EXPECT_EQ(*get(*ctx, fake.origin() + "/broken"), "a\uFFFD" "b\uFFFD");
}

TEST(XboxSend, RedirectedAnswerNamesTheFinalHost) {
  FakeXbox fake;
  test_support::ScriptedServer other(test_support::xbox_test_ca(), "127.0.0.2");
  other.reply({.status = 410, .body = "gone"});
  fake.script("GET /moved", {{.status = 302, .headers = {{"Location", other.origin() + "/end"}}}});
  auto ctx = fake.context();
  EXPECT_EQ(get(*ctx, fake.origin() + "/moved").error(), XboxError::http("127.0.0.2", "gone", 410));
}

TEST(XboxSend, HeaderWithLineBreakIsRefusedBeforeSending) {
  FakeXbox fake;
  fake.script("GET /s", {{.body = "{}"}});
  auto ctx = fake.context();
  for (const std::string& value :
       std::vector<std::string>{"a\r\nX-Injected: 1", "a\nb", "a\rb", std::string("a\0b", 3), "a\x7f"}) {
    auto r = get(*ctx, fake.origin() + "/s", {{"X-Test", value}});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text(), "network: a request header holds a control character");
  }
  EXPECT_FALSE(get(*ctx, fake.origin() + "/s", {{"X-Bad\nName", "v"}}).ok());
  EXPECT_EQ(fake.server().request_count(), 0u);
  EXPECT_TRUE(get(*ctx, fake.origin() + "/s", {{"X-Tab", "a\tb"}}).ok());
}

TEST(XboxSend, TrustComesFromTheGivenAnchorsOnly) {
  FakeXbox fake;
  fake.script("GET /s", {{.body = "ok"}});
  auto ctx = fake.context();
  EXPECT_EQ(*get(*ctx, fake.origin() + "/s"), "ok");
  ctx->ca_file.clear();
  auto r = get(*ctx, fake.origin() + "/s");
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().is(XboxError::Kind::Message));
  EXPECT_TRUE(r.error().text().starts_with("network: ")) << r.error().text();
}

TEST(XboxSend, StopEndsAStalledAnswerPromptly) {
  FakeXbox fake;
  fake.script("GET /stall", {{.body = "late", .stall = std::chrono::seconds(12)}});
  auto ctx = fake.context();
  std::stop_source stop;
  std::chrono::steady_clock::time_point stopped_at;
  std::jthread stopper([&] {
    fake.server().wait_requests(1, std::chrono::seconds(5));
    stopped_at = std::chrono::steady_clock::now();
    stop.request_stop();
  });
  auto r = get(*ctx, fake.origin() + "/stall", {}, stop.get_token());
  const auto took = std::chrono::steady_clock::now() - stopped_at;
  stopper.join();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), XboxError::stopped());
  EXPECT_LT(took, std::chrono::seconds(5));  // long before the answer's 12 s
  // a stop that came first sends nothing
  EXPECT_EQ(get(*ctx, fake.origin() + "/stall", {}, stop.get_token()).error(), XboxError::stopped());
  EXPECT_EQ(fake.server().request_count(), 1u);
}

TEST(XboxSettingsValues, EmptyValueFailsBeforeAnythingIsSent) {
  EXPECT_EQ(xbox::require("", "xsts_address")->text(), "network: xsts_address is not set");
  EXPECT_FALSE(xbox::require("https://x", "xsts_address"));
  const xbox::ServiceSettings built = xbox::build_services();
  EXPECT_EQ(built.client_id, "1f907974-e22b-4810-a9de-d9647380c97e");
}

TEST(XboxSession, EndsOnceAndOnlyWhenStarted) {
  FakeXbox fake;
  fake.script("DELETE /rA/sess/1", {{.status = 500, .body = "ignored"}});
  auto ctx = fake.context();
  auto api = xbox::home::HomeApi::make(ctx, {"gs", {fake.origin() + "/rA"}}, 1080);
  ASSERT_TRUE(api.ok());
  xbox::home::end_session(*api);
  EXPECT_EQ(fake.server().request_count(), 0u);
  api->session_path = "sess/1";
  xbox::home::end_session(*api);
  xbox::home::end_session(*api);
  EXPECT_EQ(fake.paths(), std::vector<std::string>{"DELETE /rA/sess/1"});
  EXPECT_FALSE(api->session_path);
}

TEST(XboxConsoleRecord, PowerStatesThatNeedAWake) {
  const std::pair<const char*, bool> cases[] = {{"ConnectedStandby", true}, {"OFF", true}, {"off", true},
                                                {"On", false},              {"Off ", false}, {"", false}};
  for (const auto& [power, asleep] : cases) {
    EXPECT_EQ((xbox::home::HomeConsole{"id", "n", "k", power}.is_asleep()), asleep) << power;
  }
}

TEST(XboxTexts, DisplayTextOfEveryKind) {
  EXPECT_EQ(XboxError::not_signed_in().text(), "signed out of Microsoft");
  EXPECT_EQ(XboxError::stopped().text(), "stopped");
  EXPECT_EQ(XboxError::msg("network: x").text(), "network: x");
  EXPECT_EQ(XboxError::console_gone().text(),
            "This Xbox isn't on your Microsoft account's list any more. Choose it again in Source.");
  EXPECT_EQ(XboxError::console_not_ready().text(),
            "The Xbox didn't get ready to stream. Check that it's on or asleep (not off), then try again.");
  EXPECT_EQ(XboxError::http("h", repeat("a", 301), 500).text(), "HTTP 500 from h: " + repeat("a", 300));
  EXPECT_EQ(XboxError::http("h", repeat("ش", 300), 500).text(), "HTTP 500 from h: " + repeat("ش", 300));
  EXPECT_EQ(XboxError::http("h", repeat("ش", 301), 500).text(), "HTTP 500 from h: " + repeat("ش", 300));
  EXPECT_EQ(XboxError::http("", "", 404).text(), "HTTP 404 from : ");
  EXPECT_EQ(xbox::home::require_answer(std::nullopt).error().text(), "the console sent no answer");
  EXPECT_EQ(*xbox::home::require_answer("v=0"), "v=0");
}

TEST(XboxTexts, FailedSessionMarkers) {
  const std::string off = "Remote features are off on the Xbox: Settings \u203A Devices & connections \u203A Remote features.";
  const std::string unregistered =
      "The Xbox isn't connected to Xbox services. Restart the Xbox (hold its power button for 10 s), then try again.";
  const std::string helper =
      "The Xbox's streaming stopped working. Restart the Xbox (hold its power button for 10 s), then try again.";
  const std::pair<std::optional<std::string>, std::string> cases[] = {
      {"The user has DISABLED STREAMING", off},
      {"WaitingForServerToRegister; disabled streaming", off},
      {"state WaitingForServerToRegister", unregistered},
      {"XboxStreamingHelper crashed", helper},
      {"busy", "The Xbox refused the stream. (busy)"},
      {"Busy Now", "The Xbox refused the stream. (Busy Now)"},
      {std::nullopt, "The Xbox refused the stream."},
  };
  for (const auto& [message, text] : cases) {
    EXPECT_EQ(xbox::session::failure_text(message), text) << message.value_or("(none)");
    EXPECT_EQ(XboxError::session_failed(message).text(), text);
  }
  EXPECT_EQ(xbox::session::failure_kind("xboxstreaminghelper disabled streaming"), 1);
  EXPECT_EQ(xbox::session::failure_kind("busy"), 0);
}

TEST(XboxTexts, AccountRefusalCodes) {
  const std::string profile =
      "This Microsoft account has no Xbox profile yet. Sign in once on www.xbox.test (or on the Xbox) with it, then "
      "try again.";
  const std::string child =
      "This is a child account: an adult has to add it to a Microsoft family (or use an adult's account).";
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {R"({"XErr":2148916233})", profile},
      {R"({"XErr":"2148916233"})", profile},
      {R"({"XErr":"+2148916233"})", profile},
      {R"({"XErr":2148916233.0})", profile},
      {R"({"XErr":2148916227})", "Xbox doesn't let this Microsoft account sign in (banned)."},
      {R"({"XErr":2148916229})", child},
      {R"({"XErr":2148916238})", child},
      {R"({"XErr":2148916234})",
       "This Microsoft account hasn't accepted Xbox's terms. Sign in on www.xbox.test with it and accept them, then "
       "try again."},
      {R"({"XErr":2148916235})",
       "Xbox isn't available in this Microsoft account's country. Change the account's country, or use the one that "
       "plays on the Xbox."},
      {R"({"XErr":2148916228})", std::nullopt},
      {R"({"XErr":2148916239})", std::nullopt},
      {R"({"XErr":-2148916233})", std::nullopt},
      {R"({"XErr":2148916233.5})", std::nullopt},
      {R"({"XErr":"99999999999999999999999"})", std::nullopt},
      {R"({"XErr":99999999999999999999999})", std::nullopt},
      {R"({"XErr":"+"})", std::nullopt},
      {R"({"XErr":""})", std::nullopt},
      {R"({"XErr":"2148916233 "})", std::nullopt},
      {R"({"XErr":true})", std::nullopt},
      {R"([{"XErr":2148916233}])", std::nullopt},
      {"not json", std::nullopt},
  };
  for (const auto& [body, text] : cases) EXPECT_EQ(xbox::session::xerr_text(body, "www.xbox.test"), text) << body;
}

TEST(XboxTexts, StreamPathUserTexts) {
  const std::string refused = "Microsoft refused the sign-in for Remote Play. Sign in again in Source.";
  const std::pair<XboxError, std::string> cases[] = {
      {XboxError::not_signed_in(), "Signed out of Microsoft. Sign in again in Source."},
      {XboxError::http("h", R"({"XErr":2148916233})", 401),
       "This Microsoft account has no Xbox profile yet. Sign in once on www.xbox.test (or on the Xbox) with it, then "
       "try again."},
      {XboxError::http("h", R"({"XErr":"2148916233"})", 401),
       "This Microsoft account has no Xbox profile yet. Sign in once on www.xbox.test (or on the Xbox) with it, then "
       "try again."},
      {XboxError::http("h", R"({"XErr":2148916228})", 401), refused},
      {XboxError::http("h", "<html>", 403), refused},
      {XboxError::http("h", R"({"XErr":2148916233})", 404), R"(HTTP 404 from h: {"XErr":2148916233})"},
      {XboxError::stopped(), "stopped"},
  };
  for (const auto& [e, text] : cases) EXPECT_EQ(xbox::session::error_text(e, "www.xbox.test"), text) << e.text();
}

}  // namespace

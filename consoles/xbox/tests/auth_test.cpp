// The token chain against the scripted services: the grant and its reuse window, rotation and the listener,
// refusals, the user and XSTS requests byte for byte, the claims, the device-code poll table, and the streaming
// login with its region order.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "xbox/auth/stream_login.h"
#include "xbox/auth/token.h"
#include "xbox/focus/focus.h"
#include "xbox/home/api.h"
#include "xbox/lib/error.h"
#include "xbox/lib/request.h"
#include "support/fake_services.h"
#include "support/test_clock.h"

namespace {

using namespace std::chrono_literals;
using test_support::FakeXbox;
using test_support::own_headers;
using test_support::Recorded;
using test_support::Reply;
using test_support::TestClock;
using xbox::XboxError;
using xbox::auth::Token;
using xbox::auth::TokenAnswer;
using xbox::auth::XboxAuth;

struct Fixture {
  std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();
  FakeXbox fake;
  std::shared_ptr<xbox::Context> ctx = fake.context(TestClock::shared(clock));
  std::vector<std::string> heard;
  std::shared_ptr<XboxAuth> auth = XboxAuth::from_refresh_token(
      ctx, test_support::kRefreshMarker, [this](const std::string& t) { heard.push_back(t); });

  Fixture() { fake.script_chain(); }
  void grant_answers(std::string body) { fake.script("POST /account/token", {{.body = std::move(body)}}); }
};

TEST(XboxTokenAnswer, ReadsTheRecordLeniently) {
  struct Case {
    std::string text;
    std::optional<std::string> refresh;
    std::optional<std::uint64_t> expires;
  };
  const Case ok[] = {
      {R"({"access_token":"a"})", std::nullopt, std::nullopt},
      {R"({"access_token":"a","refresh_token":null,"expires_in":null})", std::nullopt, std::nullopt},
      {R"({"access_token":"a","refresh_token":"r","expires_in":60,"scope":"x","id_token":{"k":[1]}})", "r", 60},
  };
  for (const Case& c : ok) {
    auto r = xbox::auth::read_token_answer(c.text);
    ASSERT_TRUE(r.ok()) << c.text << ": " << r.error().text();
    EXPECT_EQ(r->access_token, "a");
    EXPECT_EQ(r->refresh_token, c.refresh);
    EXPECT_EQ(r->expires_in, c.expires);
  }
  const std::pair<std::string, std::string> bad[] = {
      {R"({"refresh_token":"r"})", "missing field `access_token`"},
      {R"({"access_token":"a","access_token":"b"})", "duplicate field `access_token`"},
      {R"({"access_token":"a","expires_in":-1})", "invalid value"},
      {R"({"access_token":5})", "invalid type"},
      {"5", "invalid type: integer `5`, expected struct TokenAnswer"},
  };
  for (const auto& [text, message] : bad) {
    auto r = xbox::auth::read_token_answer(text);
    ASSERT_FALSE(r.ok()) << text;
    EXPECT_TRUE(r.error().message.starts_with(message)) << r.error().text();
  }
}

TEST(XboxTokenAnswer, ConversionKeepsTheOldRefreshTokenAndClampsTheExpiry) {
  const xbox::Instant now{std::chrono::hours(5)};
  struct Case {
    std::optional<std::string> refresh;
    std::optional<std::uint64_t> expires;
    std::string want_refresh;
    std::chrono::seconds want_life;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, "old", 3600s},
      {"", 60, "old", 60s},
      {"new", 0, "new", 0s},
      {"new", UINT64_MAX, "new", 86400s},  // no instant that far: one day
      {"new", 9223372036ull, "new", 86400s},
  };
  for (const Case& c : cases) {
    const Token t = Token::from_answer(TokenAnswer{"a", c.refresh, c.expires}, "old", now);
    EXPECT_EQ(t.access_token, "a");
    EXPECT_EQ(t.refresh_token, c.want_refresh);
    EXPECT_EQ(t.expires_at - now, c.want_life) << c.expires.value_or(0);
  }
}

TEST(XboxTokenChain, FirstUseGrantsThenReusesUntilTheMargin) {
  Fixture f;
  auto access = xbox::auth::refresh_access_token(*f.auth);
  ASSERT_TRUE(access.ok()) << access.error().text();
  EXPECT_EQ(*access, test_support::kAccessMarker);
  EXPECT_EQ(f.heard, std::vector<std::string>{"RT-rotated"});
  const auto seen = f.fake.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method + " " + seen[0].path, "POST /account/token");
  EXPECT_EQ(own_headers(seen[0]), (std::vector<std::pair<std::string, std::string>>{
                                      {"Content-Type", "application/x-www-form-urlencoded"},
                                      {"Cache-Control", "no-store, must-revalidate, no-cache"},
                                      {"Accept", "application/json"}}));
  EXPECT_EQ(seen[0].body, std::string("client_id=1f907974-e22b-4810-a9de-d9647380c97e&grant_type=refresh_token&"
                                      "refresh_token=") +
                              test_support::kRefreshMarker +
                              "&scope=xboxlive.signin%20openid%20profile%20offline_access");

  // 3600 s of life: reused with 61 s left, granted again with 60 s left (with the rotated token)
  f.clock->advance(3539s);
  EXPECT_TRUE(xbox::auth::refresh_access_token(*f.auth).ok());
  EXPECT_EQ(f.fake.count("POST /account/token"), 1u);
  f.clock->advance(1s);
  f.grant_answers(R"({"access_token":"second","refresh_token":"RT-rotated","expires_in":60})");
  EXPECT_EQ(*xbox::auth::refresh_access_token(*f.auth), "second");
  EXPECT_EQ(f.fake.count("POST /account/token"), 2u);
  EXPECT_NE(f.fake.requests().back().body.find("refresh_token=RT-rotated&"), std::string::npos);
  EXPECT_EQ(f.heard.size(), 1u);  // the same refresh token again: no call

  // 60 s of life is due at once
  EXPECT_TRUE(xbox::auth::refresh_access_token(*f.auth).ok());
  EXPECT_EQ(f.fake.count("POST /account/token"), 3u);
}

TEST(XboxTokenChain, AnswersWithoutARefreshTokenKeepTheOldOne) {
  for (const std::string body : {R"({"access_token":"a"})", R"({"access_token":"a","refresh_token":null})",
                                 R"({"access_token":"a","refresh_token":""})"}) {
    Fixture f;
    f.grant_answers(body);
    ASSERT_TRUE(xbox::auth::refresh_access_token(*f.auth).ok()) << body;
    EXPECT_TRUE(f.heard.empty()) << body;
    const Token t = f.auth->token();
    EXPECT_EQ(t.refresh_token, test_support::kRefreshMarker);
    EXPECT_EQ(t.expires_at - f.clock->now(), 3600s);
  }
}

TEST(XboxTokenChain, RefusalsAndFailuresLeaveTheTokenAsItWas) {
  struct Case {
    Reply reply;
    XboxError::Kind kind;
    std::uint16_t status;
    std::string text_start;
  };
  const Case cases[] = {
      {{.status = 400, .body = R"({"error":"invalid_grant"})"}, XboxError::Kind::NotSignedIn, 0, "signed out"},
      {{.status = 401}, XboxError::Kind::NotSignedIn, 0, "signed out"},
      {{.status = 403, .body = "no"}, XboxError::Kind::Http, 403, "HTTP 403 from 127.0.0.1: no"},
      {{.status = 500}, XboxError::Kind::Http, 500, "HTTP 500"},
      {{.body = R"({"token_type":"bearer"})"}, XboxError::Kind::Message, 0,
       "unexpected answer: missing field `access_token`"},
      {{.body = R"({"access_token":"a","access_token":"b"})"}, XboxError::Kind::Message, 0,
       "unexpected answer: duplicate field `access_token`"},
      {{.body = "<html>"}, XboxError::Kind::Message, 0, "unexpected answer: "},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.fake.script("POST /account/token", {c.reply});
    const Token before = f.auth->token();
    auto r = xbox::auth::refresh_access_token(*f.auth);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, c.kind) << r.error().text();
    EXPECT_EQ(r.error().status, c.status);
    EXPECT_TRUE(r.error().text().starts_with(c.text_start)) << r.error().text();
    EXPECT_EQ(f.auth->token(), before);
    EXPECT_TRUE(f.heard.empty());
  }
}

TEST(XboxTokenChain, NoRefreshTokenSendsNothing) {
  Fixture f;
  auto empty = XboxAuth::from_refresh_token(f.ctx, "", nullptr);
  EXPECT_EQ(xbox::auth::refresh_access_token(*empty).error(), XboxError::not_signed_in());
  EXPECT_EQ(xbox::auth::xbox_live_tokens(*empty, "rp").error(), XboxError::not_signed_in());
  EXPECT_EQ(f.fake.server().request_count(), 0u);
}

TEST(XboxTokenChain, UserAndXstsRequestsByteForByte) {
  Fixture f;
  auto xsts = xbox::auth::xbox_live_tokens(*f.auth, "http://xboxlive.test");
  ASSERT_TRUE(xsts.ok()) << xsts.error().text();
  EXPECT_EQ(xsts->token, test_support::kXstsMarker);
  EXPECT_EQ(xsts->uhs, "UH1");
  EXPECT_EQ(xsts->gamertag, "Tag");
  const auto seen = f.fake.requests();
  ASSERT_EQ(f.fake.paths(), (std::vector<std::string>{"POST /account/token", "POST /auth/user/authenticate",
                                                      "POST /sts/xsts/authorize"}));
  const std::vector<std::pair<std::string, std::string>> live = {{"x-xbl-contract-version", "1"},
                                                                 {"Cache-Control", "no-cache"},
                                                                 {"Content-Type", "application/json"},
                                                                 {"Origin", "https://www.xbox.test"},
                                                                 {"Referer", "https://www.xbox.test/"},
                                                                 {"Accept", "application/json"}};
  EXPECT_EQ(own_headers(seen[1]), live);
  EXPECT_EQ(own_headers(seen[2]), live);
  EXPECT_EQ(seen[1].body, std::string(R"({"Properties":{"AuthMethod":"RPS","RpsTicket":"d=)") +
                              test_support::kAccessMarker +
                              R"(","SiteName":"user.auth.xboxlive.test"},"RelyingParty":"http://auth.xboxlive.test",)"
                              R"("TokenType":"JWT"})");
  EXPECT_EQ(seen[2].body, std::string(R"({"Properties":{"SandboxId":"RETAIL","UserTokens":[")") +
                              test_support::kUserMarker +
                              R"("]},"RelyingParty":"http://xboxlive.test","TokenType":"JWT"})");

  // the next call fetches both Xbox Live tokens again, with the kept account token
  ASSERT_TRUE(xbox::auth::xbox_live_tokens(*f.auth, "http://gssv.xboxlive.test/").ok());
  EXPECT_EQ(f.fake.count("POST /account/token"), 1u);
  EXPECT_EQ(f.fake.count("POST /sts/xsts/authorize"), 2u);
  EXPECT_NE(f.fake.requests().back().body.find(R"("RelyingParty":"http://gssv.xboxlive.test/")"), std::string::npos);
}

TEST(XboxTokenChain, XstsClaimsAndMissingTokens) {
  struct Case {
    std::string user;
    std::string xsts;
    std::string error;  // "" when it succeeds with empty claims
  };
  const Case cases[] = {
      {R"({"Token":"u"})", R"({"Token":"x"})", ""},
      {R"({"Token":"u"})", R"({"Token":"x","DisplayClaims":{"xui":{}}})", ""},
      {R"({"Token":"u"})", R"({"Token":"x","DisplayClaims":{"xui":[]}})", ""},
      {R"({"Token":"u"})", R"({"Token":"x","DisplayClaims":{"xui":[{"uhs":5,"gtg":null}]}})", ""},
      {R"({"token":"u"})", R"({"Token":"x"})", "Xbox Live gave no user token"},
      {R"({"Token":1})", R"({"Token":"x"})", "Xbox Live gave no user token"},
      {R"({"Token":"u"})", R"({"DisplayClaims":{}})", "Xbox Live gave no token"},
      {"<html>", R"({"Token":"x"})", "unexpected answer: "},
      {R"({"Token":"u"})", "", "unexpected answer: "},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.fake.script("POST /auth/user/authenticate", {{.body = c.user}});
    f.fake.script("POST /sts/xsts/authorize", {{.body = c.xsts}});
    auto r = xbox::auth::xbox_live_tokens(*f.auth, "rp");
    if (c.error.empty()) {
      ASSERT_TRUE(r.ok()) << c.xsts << ": " << r.error().text();
      EXPECT_EQ(r->token, "x");
      EXPECT_EQ(r->uhs, "");
      EXPECT_EQ(r->gamertag, "");
    } else {
      ASSERT_FALSE(r.ok()) << c.user << " " << c.xsts;
      EXPECT_TRUE(r.error().text().starts_with(c.error)) << r.error().text();
      EXPECT_EQ(f.auth->token().access_token, test_support::kAccessMarker);  // the account token is kept
    }
  }
  Fixture f;  // a refused user token is the status, not a sign-out
  f.fake.script("POST /auth/user/authenticate", {{.status = 401}});
  EXPECT_EQ(xbox::auth::xbox_live_tokens(*f.auth, "rp").error().status, 401);
}

TEST(XboxTokenChain, MissingServiceValuesSendNothing) {
  using Field = std::string xbox::ServiceSettings::*;
  const std::pair<Field, std::string> cases[] = {
      {&xbox::ServiceSettings::account_address, "account_address"},
      {&xbox::ServiceSettings::user_auth_address, "user_auth_address"},
      {&xbox::ServiceSettings::xsts_address, "xsts_address"},
      {&xbox::ServiceSettings::user_auth_relying_party, "user_auth_relying_party"},
      {&xbox::ServiceSettings::site_name, "site_name"},
      {&xbox::ServiceSettings::web_origin, "web_origin"},
  };
  for (const auto& [field, name] : cases) {
    Fixture f;
    f.ctx->services.*field = "";
    EXPECT_EQ(xbox::auth::xbox_live_tokens(*f.auth, "rp").error().text(), "network: " + name + " is not set");
    EXPECT_EQ(f.fake.server().request_count(), 0u) << name;
  }
  Fixture f;
  f.ctx->services.stream_login_address.clear();
  auto client = xbox::lib::new_http_client(*f.ctx);
  EXPECT_EQ(xbox::auth::stream_login(*client, *f.ctx, "x").error().text(),
            "network: stream_login_address is not set");
  EXPECT_EQ(f.fake.server().request_count(), 0u);
}

TEST(XboxTokenChain, SecretsStayOutOfErrorTexts) {
  const std::vector<std::string> markers = {test_support::kRefreshMarker, test_support::kAccessMarker,
                                            test_support::kUserMarker, test_support::kXstsMarker,
                                            test_support::kGsMarker};
  std::vector<std::string> texts;
  {
    Fixture f;  // tokens that can't go into a header: the streaming token, and an XSTS token in the authorization
    auto api = xbox::home::HomeApi::make(
        f.ctx, {std::string("g\r\n") + test_support::kGsMarker, {f.fake.origin() + "/rA"}}, 1080);
    texts.push_back(xbox::home::get(*api, "v6/servers/home?mr=50").error().text());
    f.fake.script("POST /sts/xsts/authorize",
                  {{.body = std::string(R"({"Token":"x\r\n)") + test_support::kXstsMarker + R"("})"}});
    bool presence = false;
    texts.push_back(xbox::focus::title_in_front(presence, *f.auth, "F1").error().text());
    EXPECT_EQ(f.fake.paths(), (std::vector<std::string>{"POST /account/token", "POST /auth/user/authenticate",
                                                        "POST /sts/xsts/authorize"}));
  }
  for (const char* path : {"POST /account/token", "POST /auth/user/authenticate", "POST /sts/xsts/authorize"}) {
    Fixture f;
    f.fake.script(path, {{.status = 502, .body = "bad gateway"}});
    texts.push_back(xbox::auth::xbox_live_tokens(*f.auth, "rp").error().text());
    f.fake.script(path, {{.body = "{"}});
    texts.push_back(xbox::auth::xbox_live_tokens(*f.auth, "rp").error().text());
  }
  {
    Fixture f;  // nobody listening
    f.ctx->services.account_address = "https://127.0.0.1:1/account";
    texts.push_back(xbox::auth::refresh_access_token(*f.auth).error().text());
  }
  for (const std::string& t : texts) {
    for (const std::string& m : markers) EXPECT_EQ(t.find(m), std::string::npos) << t;
  }
}

TEST(XboxDevicePoll, Classification) {
  using Kind = xbox::auth::PollOutcome::Kind;
  struct Case {
    std::uint16_t status;
    std::string body;
    Kind kind;
    std::string error;
  };
  const Case cases[] = {
      {400, R"({"error":"authorization_pending"})", Kind::Pending, ""},
      {400, R"({"error":"slow_down"})", Kind::SlowDown, ""},
      {429, "not json", Kind::SlowDown, ""},
      {500, "not json", Kind::Pending, ""},
      {429, R"({"error":""})", Kind::SlowDown, ""},
      {400, R"({"error":5})", Kind::Pending, ""},
      {400, R"({"error":"expired_token"})", Kind::Failed, "expired_token"},
  };
  for (const Case& c : cases) {
    const auto o = xbox::auth::parse_device_poll_error(c.status, c.body);
    EXPECT_EQ(o.kind, c.kind) << c.status << " " << c.body;
    EXPECT_EQ(o.error, c.error);
  }
}

// A login answer with these regions ("name" → {"baseUri": name, "isDefault": value} when the value is given).
std::string login_answer(const std::vector<std::pair<std::string, std::string>>& regions) {
  std::string out = R"({"gsToken":"g","offeringSettings":{"regions":[)";
  for (std::size_t i = 0; i < regions.size(); ++i) {
    if (i > 0) out += ",";
    out += "{" + regions[i].first + (regions[i].second.empty() ? "" : ",\"isDefault\":" + regions[i].second) + "}";
  }
  return out + "]}}";
}

TEST(XboxStreamLogin, RegionOrder) {
  auto uri = [](const std::string& u) { return "\"baseUri\":\"" + u + "\""; };
  struct Case {
    std::vector<std::pair<std::string, std::string>> regions;
    std::vector<std::string> want;
  };
  std::vector<std::pair<std::string, std::string>> many;
  std::vector<std::string> many_want;
  for (int i = 0; i < 25; ++i) {
    const std::string n = "https://r" + std::to_string(i);
    many.push_back({uri(n), i % 7 == 3 ? "true" : (i % 2 == 0 ? "false" : "")});
  }
  for (int pass = 0; pass < 2; ++pass) {
    for (int i = 0; i < 25; ++i) {
      if ((i % 7 == 3) == (pass == 0)) many_want.push_back("https://r" + std::to_string(i));
    }
  }
  const Case cases[] = {
      {{{uri("A"), "false"}, {uri("B"), "true"}, {uri("C"), ""}}, {"B", "A", "C"}},
      {{{uri("A"), "true"}, {uri("B"), "true"}}, {"A", "B"}},
      {{{uri("A"), ""}, {uri("B"), "null"}, {uri("C"), "false"}}, {"A", "B", "C"}},
      {{{"\"name\":\"D\"", "true"}, {uri("B"), ""}, {uri("C"), "true"}}, {"C", "B"}},
      {{{uri("A/"), ""}, {uri("B///"), ""}, {uri("///"), ""}, {"\"baseUri\":5", "true"}}, {"A", "B", ""}},
      {{{uri("A"), "\"true\""}, {uri("B"), "1"}, {uri("C"), "true"}}, {"C", "A", "B"}},
      {many, many_want},
  };
  for (const Case& c : cases) {
    const std::string text = login_answer(c.regions);
    auto r = xbox::auth::parse_stream_login(text);
    ASSERT_TRUE(r.ok()) << text << ": " << r.error().text();
    EXPECT_EQ(r->gs_token, "g");
    EXPECT_EQ(r->regions, c.want) << text;
  }
}

TEST(XboxStreamLogin, FailuresTokenFirst) {
  const std::pair<std::string, std::string> cases[] = {
      {"{}", "Remote Play gave no token"},
      {R"({"gsToken":5,"offeringSettings":{"regions":[{"baseUri":"A"}]}})", "Remote Play gave no token"},
      {R"({"gsToken":""})", "Remote Play offered no region"},
      {R"({"gsToken":"g","offeringSettings":{"regions":[]}})", "Remote Play offered no region"},
      {R"({"gsToken":"g","offeringSettings":{"regions":{}}})", "Remote Play offered no region"},
      {R"({"gsToken":"g","offeringSettings":{"regions":[{"baseUri":null},3]}})", "Remote Play offered no region"},
  };
  for (const auto& [text, error] : cases) EXPECT_EQ(xbox::auth::parse_stream_login(text).error().text(), error) << text;
  EXPECT_TRUE(xbox::auth::parse_stream_login("nope").error().text().starts_with("unexpected answer: ")) << "nope";
}

TEST(XboxStreamLogin, RequestByteForByte) {
  Fixture f;
  auto client = xbox::lib::new_http_client(*f.ctx);
  auto login = xbox::auth::stream_login(*client, *f.ctx, "XSTS-T");
  ASSERT_TRUE(login.ok()) << login.error().text();
  EXPECT_EQ(login->gs_token, test_support::kGsMarker);
  EXPECT_EQ(login->regions, std::vector<std::string>{f.fake.origin() + "/rA"});
  const auto seen = f.fake.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].path, "/gs/v2/login/user");
  EXPECT_EQ(own_headers(seen[0]), (std::vector<std::pair<std::string, std::string>>{
                                      {"Content-Type", "application/json"},
                                      {"Cache-Control", "no-store, must-revalidate, no-cache"},
                                      {"x-gssv-client", "XboxComBrowser"},
                                      {"Accept", "application/json"}}));
  EXPECT_EQ(seen[0].body, R"({"offeringId":"xhome","token":"XSTS-T"})");
  f.fake.script("POST /gs/v2/login/user", {{.status = 403, .body = R"({"XErr":2148916233})"}});
  EXPECT_EQ(xbox::auth::stream_login(*client, *f.ctx, "XSTS-T").error().status, 403);
}

}  // namespace

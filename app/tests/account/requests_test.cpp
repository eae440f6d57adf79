// The account's requests against loopback stand-ins of the maker's site and service: dropping a refused sign-in, the
// account check's address, the sign-out, the account view, the in-app steps, the PSN lookup and the minimum-version
// notice.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "account/requests.h"
#include "app_records/prefs.h"
#include "background/loops.h"
#include "capture/log_ring.h"
#include "fixture.h"
#include "json/reader.h"
#include "support/http_server/server.h"

namespace {

using namespace account_test;
using test_support::Recorded;
using test_support::Reply;

class Requests : public ::testing::Test {
 protected:
  Requests() : ctx(rig.generation, rig.options(site.origin(), service.origin())) {}
  void sign_in_stored(const std::string& token = kSiteToken) {
    rig.home.settings->update([&](config::Config& c) { c.libre_key = token; });
    ASSERT_TRUE(tesmir::write_account(rig.dir, tesmir::Account{"Sara"}).ok());
  }
  json::Value reply_of(const std::string& step, const std::string& fields) {
    auto r = tesmir::native_reply(ctx, rig.home, step, *json::parse(fields));
    EXPECT_TRUE(r.ok()) << r.error().text();
    return r ? *r : json::Value();
  }

  test_support::ScriptedServer site{"127.0.0.1"};
  test_support::ScriptedServer service{"127.0.0.2"};
  Rig rig;
  tesmir::AccountContext ctx;
};

TEST_F(Requests, ForgetInvalidLoginDropsAStoredSignInOnly) {
  tesmir::forget_invalid_login(rig.home);
  EXPECT_TRUE(rig.shell->events().empty());
  EXPECT_FALSE(std::filesystem::exists(rig.dir / "config.json"));

  sign_in_stored();
  tesmir::forget_invalid_login(rig.home);
  EXPECT_EQ(rig.key(), "");
  EXPECT_FALSE(std::filesystem::exists(rig.dir / "tesmir-account.json"));
  EXPECT_TRUE(std::filesystem::exists(rig.dir / "config.json"));
  const auto ev = rig.shell->events();
  ASSERT_EQ(ev.size(), 2u);
  EXPECT_EQ(ev[0].name, "config");
  EXPECT_EQ(ev[1].name, "tesmir-logged-out");
  EXPECT_EQ(ev[1].payload, json::Value(tesmir::kLoggedOut));
}

TEST_F(Requests, FailedSavesOfTheTokenAreLoggedWithoutIt) {
  sign_in_stored();
  rig.home.config_path = rig.dir / "no-such-folder" / "sub" / "config.json";
  std::filesystem::create_directories(rig.dir / "no-such-folder");
  test_support::write_file(rig.dir / "no-such-folder" / "sub", "a file where the folder should be");
  const std::size_t before = capture::log_ring().size();
  tesmir::forget_invalid_login(rig.home);
  tesmir::finish_login(rig.home, kAppToken, "N");
  tesmir::sign_out(ctx, rig.home);
  const std::string log = capture::log_text();
  EXPECT_EQ(capture::log_ring().size(), std::min<std::size_t>(before + 3, capture::LogRing::kMaxLines));
  EXPECT_NE(log.find("[account] the dropped sign-in was not saved"), std::string::npos) << log;
  EXPECT_NE(log.find("[account] the sign-in was not saved"), std::string::npos) << log;
  EXPECT_NE(log.find("[account] the sign-out was not saved"), std::string::npos) << log;
  EXPECT_EQ(log.find(kSiteToken), std::string::npos);
  EXPECT_EQ(log.find(kAppToken), std::string::npos);
  // The events go out all the same.
  EXPECT_EQ(rig.shell->count("tesmir-logged-out"), 1u);
  EXPECT_EQ(rig.shell->count("config"), 3u);
}

// The program's account loop with this module's check and drop, on a clock that jumps: a 403 (confirmed a minute
// later) drops the sign-in with "tesmir-logged-out".
TEST_F(Requests, RefusedAccountCheckDropsTheSignInThroughTheLoop) {
  service.reply({.status = 403});
  sign_in_stored();
  std::chrono::steady_clock::time_point now{};
  app::LoopClock clock;
  clock.steady = [&] { return now; };
  clock.sleep = [&](std::chrono::nanoseconds d) {
    now += std::chrono::duration_cast<std::chrono::steady_clock::duration>(d);
  };
  int rounds = 0;
  clock.keep_going = [&] { return rig.shell->count("tesmir-logged-out") == 0 && ++rounds < 100; };
  std::atomic<bool> check_now{false};
  app::account_check_loop(
      app::AccountPorts{[&] { return rig.key(); },
                        [&](const std::string& key) { return tesmir::check_account(ctx, key, "0.2.16"); },
                        [&] { tesmir::forget_invalid_login(rig.home); }},
      check_now, clock);
  EXPECT_EQ(rig.shell->count("tesmir-logged-out"), 1u);
  EXPECT_EQ(rig.key(), "");
  EXPECT_EQ(service.request_count(), 2u);  // the refusal and its confirmation
  EXPECT_EQ(service.requests()[0].query, "key=tsk_Site%2EToken-1&v=0.2.16&d=Linux%20x86_64&p=pc");
}

TEST_F(Requests, AccountCheckAddressAndStatus) {
  service.reply({.status = 403});
  EXPECT_EQ(tesmir::check_account(ctx, " tsk_a+b&c \n", "0.2.16\n"), 403);
  const auto r = service.requests();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].method, "GET");
  EXPECT_EQ(r[0].path, "/me");
  EXPECT_EQ(r[0].query, "key=tsk_a%2Bb%26c&v=0.2.16&d=Linux%20x86_64&p=pc");
  EXPECT_EQ(tesmir::AccountOptions::default_device_text().find(' '), std::string::npos);

  auto o = rig.options(site.origin(), "http://127.0.0.1:9");
  tesmir::AccountContext unreachable(rig.generation, o);
  EXPECT_EQ(tesmir::check_account(unreachable, "k", "v"), 0);
}

TEST_F(Requests, SignOutPostsOnceOnItsOwnThread) {
  site.reply({.status = 500});
  sign_in_stored();
  tesmir::sign_out(ctx, rig.home);
  EXPECT_EQ(rig.key(), "");
  EXPECT_FALSE(std::filesystem::exists(rig.dir / "tesmir-account.json"));
  ASSERT_TRUE(site.wait_requests(1));
  ASSERT_TRUE(eventually([&] { return ctx.running() == 0; }));
  const auto r = site.requests();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].path, "/wp-json/tsapp/v1/logout");
  EXPECT_EQ(r[0].body, "{\"token\":\"" + kSiteToken + "\"}");
  EXPECT_EQ(rig.shell->count("config"), 1u);

  // Signed out already: no request; still saved, "config" sent and a leftover name file removed.
  ASSERT_TRUE(tesmir::write_account(rig.dir, tesmir::Account{"old"}).ok());
  std::filesystem::remove(rig.dir / "config.json");
  tesmir::sign_out(ctx, rig.home);
  EXPECT_FALSE(std::filesystem::exists(rig.dir / "tesmir-account.json"));
  EXPECT_TRUE(std::filesystem::exists(rig.dir / "config.json"));
  EXPECT_EQ(rig.shell->count("config"), 2u);
  EXPECT_EQ(ctx.running(), 0u);
  EXPECT_EQ(site.request_count(), 1u);
}

TEST_F(Requests, AccountViewReadsTheNameOnlyWhenSignedIn) {
  test_support::write_file(rig.dir / "tesmir-account.json", "{broken");
  EXPECT_EQ(json::to_string(tesmir::account_view(ctx, rig.home)), R"({"in":false,"name":"","service":true})");
  EXPECT_EQ(test_support::read_file(rig.dir / "tesmir-account.json"), "{broken");  // not read, so not set aside
  sign_in_stored();
  EXPECT_EQ(json::to_string(tesmir::account_view(ctx, rig.home)), R"({"in":true,"name":"Sara","service":true})");
}

// A build that names no site (or no token prefix) has no account service: the view says so whatever is stored, and
// every request refuses with the interface's text before anything is sent.
TEST_F(Requests, WithoutTheSiteTheViewHasNoServiceAndEveryRequestRefuses) {
  struct Case {
    const char* what;
    std::string origin, prefix;
  } cases[] = {
      {"the placeholder", "https://site.tesmir.invalid", kPrefix},
      {"an empty address", "", kPrefix},
      {"a bare .invalid host", "https://invalid:8443/", kPrefix},
      {"an address without a scheme", "site.example.org", kPrefix},
      {"no token prefix", site.origin(), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto o = rig.options(c.origin, service.origin());
    o.site.token_prefix = c.prefix;
    tesmir::AccountContext none(rig.generation, o);
    const auto usable = tesmir::site_usable(o.site);
    ASSERT_FALSE(usable.ok());
    EXPECT_EQ(usable.error().text(), tesmir::kNoAccountService);
    EXPECT_EQ(json::to_string(tesmir::account_view(none, rig.home)), R"({"in":false,"name":"","service":false})");
    auto step = tesmir::native_step(none, "phone", *json::parse(R"({"phone":"0912"})"));
    ASSERT_FALSE(step.ok());
    EXPECT_EQ(step.error().text(), tesmir::kNoAccountService);
    auto psn = tesmir::find_psn_account(none, kSiteToken, "player");
    ASSERT_FALSE(psn.ok());
    EXPECT_EQ(psn.error().text(), tesmir::kNoAccountService);
  }
  sign_in_stored();
  tesmir::AccountContext none(rig.generation, rig.options("https://site.tesmir.invalid"));
  EXPECT_EQ(json::to_string(tesmir::account_view(none, rig.home)), R"({"in":true,"name":"Sara","service":false})");
  tesmir::logout_request(none, kSiteToken);
  EXPECT_EQ(site.request_count() + service.request_count(), 0u);
}

TEST_F(Requests, InAppStepSendsTextFieldsAndStep) {
  site.reply({.status = 200, .body = "{\"step\":\"code\",\"wait\":60}"});
  EXPECT_EQ(reply_of("phone", R"({"phone":"0912","n":5,"list":[1],"step":"x"})"),
            *json::parse(R"({"status":200,"step":"code","wait":60})"));
  (void)reply_of("password", "null");
  const auto r = site.requests();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].path, "/wp-json/tsapp/v1/native");
  EXPECT_EQ(r[0].body, R"({"phone":"0912","step":"phone"})");
  EXPECT_EQ(*r[0].header("User-Agent"), "tesmir-pc/2.1.0");
  EXPECT_EQ(r[1].body, R"({"step":"password"})");
}

TEST_F(Requests, InAppAnswersTable) {
  const std::string name100(100, 'n');
  struct Case {
    Reply answer;
    std::string reply;
    bool stored;
  } cases[] = {
      {{.status = 302, .headers = {{"Location", "/elsewhere"}}, .body = R"({"a":"b","status":"x"})"},
       R"({"a":"b","status":302})", false},
      {{.status = 200, .body = "not json"}, R"({"status":200})", false},
      {{.status = 502, .body = "<html><body>Bad gateway</body></html>"}, R"({"status":502})", false},
      {{.status = 200, .body = R"({"step":"done","token":null,"name":null})"},
       R"({"message":"ورود کامل نشد؛ دوباره امتحان کنید.","status":500})", false},
      {{.status = 200, .body = R"({"step":"done","token":")" + kAppToken.substr(0, 51) + "\"}"},
       R"({"message":"ورود کامل نشد؛ دوباره امتحان کنید.","status":500})", false},
      {{.status = 200, .body = R"({"step":"done","token":"tsk_)" + std::string(48, 'A') + "\"}"},
       R"({"message":"ورود کامل نشد؛ دوباره امتحان کنید.","status":500})", false},
      {{.status = 201, .body = R"({"step":"done","token":")" + kAppToken + "\"}"},
       R"({"status":201,"step":"done","token":")" + kAppToken + "\"}", false},
      {{.status = 200, .body = R"({"step":"done","token":")" + kAppToken + R"(","name":")" + name100 + "\"}"},
       R"({"name":")" + name100.substr(0, 80) + R"(","status":200,"step":"done"})", true},
  };
  for (const Case& c : cases) {
    site.reply(c.answer);
    EXPECT_EQ(json::to_string(reply_of("verify", "{}")), c.reply) << c.answer.body;
    EXPECT_EQ(rig.key(), c.stored ? kAppToken : "") << c.answer.body;
  }
  EXPECT_EQ(tesmir::stored_account_name(rig.dir), name100.substr(0, 80));
  EXPECT_EQ(rig.shell->events().back().payload, json::Value(name100.substr(0, 80)));
  EXPECT_EQ(site.request_count(), std::size(cases));  // the redirect was not followed

  auto o = rig.options("http://127.0.0.1:9");
  tesmir::AccountContext unreachable(rig.generation, o);
  auto r = tesmir::native_reply(unreachable, rig.home, "phone", json::Value());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), tesmir::kNoSite);
}

// The Base64 of the number's eight little-endian bytes, as the system's base64 tool writes it.
std::string base64_tool(std::uint64_t n) {
  std::string cmd = "printf '";
  char esc[8];
  for (int i = 0; i < 8; ++i) {
    std::snprintf(esc, sizeof esc, "\\%03o", static_cast<unsigned>((n >> (8 * i)) & 0xff));
    cmd += esc;
  }
  cmd += "' | base64";
  std::string out;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[64];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    ::pclose(p);
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

TEST_F(Requests, PsnLookupTable) {
  const std::string wrong = "شمارهٔ حساب درست نبود.";
  struct Case {
    Reply answer;
    std::optional<std::uint64_t> number;  // success with this number
    std::string online_id;
    std::string error;
  } cases[] = {
      {{.status = 200, .body = R"({"account_id":" +1234567890123 ","online_id":"Real_Id"})"}, 1234567890123,
       "Real_Id", ""},
      {{.status = 200, .body = R"({"account_id":"18446744073709551615"})"}, 18446744073709551615ull, "asked", ""},
      {{.status = 200, .body = R"({"account_id":"1","online_id":7})"}, 1, "asked", ""},
      {{.status = 200, .body = R"({"account_id":"-1"})"}, std::nullopt, "", wrong},
      {{.status = 200, .body = R"({"account_id":"12a4"})"}, std::nullopt, "", wrong},
      {{.status = 200, .body = R"({"account_id":"18446744073709551616"})"}, std::nullopt, "", wrong},
      {{.status = 200, .body = R"({"account_id":"++1"})"}, std::nullopt, "", wrong},
      {{.status = 200, .body = R"({"other":1})"}, std::nullopt, "", "پیدا نشد (کد 200)."},
      {{.status = 200, .body = "not json"}, std::nullopt, "", "پیدا نشد (کد 200)."},
      {{.status = 404, .body = R"({"account_id":"5","message":"no such id"})"}, std::nullopt, "", "no such id"},
      {{.status = 401, .body = R"({"message":"x"})"}, std::nullopt, "",
       "ورود شما معتبر نیست؛ از «خروج» بیرون بیایید و دوباره وارد شوید."},
      {{.status = 403}, std::nullopt, "", "ورود شما معتبر نیست؛ از «خروج» بیرون بیایید و دوباره وارد شوید."},
  };
  for (const Case& c : cases) {
    site.reply(c.answer);
    auto r = tesmir::find_psn_account(ctx, kSiteToken, "asked");
    if (c.number) {
      ASSERT_TRUE(r.ok()) << c.answer.body << ": " << r.error().text();
      EXPECT_EQ(r->online_id, c.online_id);
      EXPECT_EQ(r->account_id, base64_tool(*c.number)) << c.answer.body;
      EXPECT_EQ(r->account_id.size(), 12u);
    } else {
      ASSERT_FALSE(r.ok()) << c.answer.body;
      EXPECT_EQ(r.error().text(), c.error) << c.answer.body;
    }
  }
  const auto r = site.requests().front();
  EXPECT_EQ(r.path, "/wp-json/tsapp/v1/msg/psn");
  EXPECT_EQ(*r.header("X-Tsapp-Token"), kSiteToken);
  EXPECT_EQ(r.body, R"({"online_id":"asked"})");

  site.reply({.status = 200, .body = "{}", .stall = 3s});
  auto o = rig.options(site.origin());
  o.waits.psn_timeout = 200ms;
  tesmir::AccountContext slow(rig.generation, o);
  auto late = tesmir::find_psn_account(slow, kSiteToken, "asked");
  ASSERT_FALSE(late.ok());
  EXPECT_EQ(late.error().text(),
            "جواب سونی دیر آمد (اینترنت شما وصل است). یک دقیقه بعد دوباره «پیدا کردن حساب» را بزنید.");
  tesmir::AccountContext closed(rig.generation, rig.options("http://127.0.0.1:9"));
  auto none = tesmir::find_psn_account(closed, kSiteToken, "asked");
  ASSERT_FALSE(none.ok());
  EXPECT_TRUE(none.error().text().starts_with("به سایت تسمیر وصل نشد.")) << none.error().text();
}

TEST_F(Requests, MinimumVersionNotice) {
  const auto file = rig.dir / "tesmir-min.json";
  tesmir::AccountContext offline(rig.generation, rig.options(site.origin(), "http://127.0.0.1:9"));
  EXPECT_EQ(tesmir::load_min_notice(offline, rig.dir), (tesmir::MinNotice{"0.0.0", ""}));

  service.reply({.status = 200, .body = R"({"pc": "0.3.0", "msg": "update please", "x": [1]})"});
  EXPECT_EQ(tesmir::load_min_notice(ctx, rig.dir), (tesmir::MinNotice{"0.3.0", "update please"}));
  EXPECT_EQ(test_support::read_file(file), R"({"msg":"update please","pc":"0.3.0","x":[1]})");
  EXPECT_EQ(service.requests().back().path, "/dl/min.json");
  EXPECT_EQ(tesmir::load_min_notice(offline, rig.dir), (tesmir::MinNotice{"0.3.0", "update please"}));

  for (const int status : {404, 503}) {
    service.reply({.status = status, .body = R"({"pc":"9.9.9"})"});
    EXPECT_EQ(tesmir::load_min_notice(ctx, rig.dir), (tesmir::MinNotice{"0.3.0", "update please"}));
    EXPECT_EQ(test_support::read_file(file), R"({"msg":"update please","pc":"0.3.0","x":[1]})");
  }
  service.reply({.status = 200, .body = R"({"pc":3})"});
  EXPECT_EQ(tesmir::load_min_notice(ctx, rig.dir), (tesmir::MinNotice{"0.0.0", ""}));
  EXPECT_EQ(test_support::read_file(file), R"({"pc":3})");
  service.reply({.status = 200, .body = R"({"pc":"","msg":"m"})"});
  EXPECT_EQ(tesmir::load_min_notice(ctx, rig.dir), (tesmir::MinNotice{"", "m"}));
}

}  // namespace

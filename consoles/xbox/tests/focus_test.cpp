// What the console shows in front: the two answer readers, the system-app test, the pause and resume debounce on
// given instants, and the call that asks the services with its fall-back to presence.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "xbox/auth/token.h"
#include "xbox/focus/focus.h"
#include "xbox/lib/error.h"
#include "support/fake_services.h"
#include "support/test_clock.h"

namespace {

using namespace std::chrono_literals;
using test_support::FakeXbox;
using test_support::Reply;
using test_support::TestClock;
using xbox::XboxError;
using xbox::focus::FocusChange;
using xbox::focus::FocusTracker;

std::string device(const std::string& type, const std::string& titles) {
  return R"({"type":")" + type + R"(","titles":[)" + titles + "]}";
}
const std::string kHome = R"({"id":"750323071","name":"Home","placement":"Background"})";
const std::string kGameFull = R"({"id":"1717","name":"Game","placement":"Full"})";
const std::string kGameSnapped = R"({"id":"1717","name":"Game","placement":"Snapped"})";

TEST(XboxFocusReaders, DevicesAnswer) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {R"({"devices":[)" + device("XboxOne", kHome + "," + kGameFull) + "]}", "Game (title 1717)"},
      {R"({"devices":[)" + device("XboxOne", kHome + "," + kGameSnapped) + "]}", "Home (title 750323071)"},
      {R"([{"devices":[)" + device("Scarlett", kGameSnapped) + "]}]", std::nullopt},
      {R"([{"devices":[)" + device("XboxSeriesX", R"({"id":"1","name":"First","placement":"full"})") + "," +
           device("Durango", R"({"id":"2","name":"Second","placement":"Full"})") + "]}]",
       "First (title 1)"},
      {R"({"devices":[)" + device("XboxSeriesX", R"({"id":1234,"placement":"FULL"})") + "]}", "? (title 1234)"},
      {R"({"devices":[)" + device("xboxone", kGameFull) + "," + device("PC", kGameFull) + "]}", std::nullopt},
      {R"({"devices":[{"titles":[)" + kGameFull + "]}]}", std::nullopt},
      {R"({"devices":[)" + device("XboxOne", R"({"id":true,"name":"N","placement":"Full"})") + "]}", "N (title )"},
      {R"([{"devices":[)" + device("XboxOne", kHome) + "]},{\"devices\":[" +
           device("XboxOne", R"({"id":"750323071","name":"Home2"})") + "]}]",
       "Home2 (title 750323071)"},
      {R"({"devices":{}})", std::nullopt},
      {"[]", std::nullopt},
  };
  for (const auto& [text, want] : cases) {
    auto r = xbox::focus::parse_devices(text);
    ASSERT_TRUE(r.ok()) << text;
    EXPECT_EQ(*r, want) << text;
  }
  EXPECT_TRUE(xbox::focus::parse_devices("nope").error().text().starts_with("unexpected answer: "));
}

TEST(XboxFocusReaders, FocusAnswerAndSystemApps) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {R"({"focusAppAumid":" Microsoft.Xbox.Settings_8wekyb3d8bbwe!App "})", "Microsoft.Xbox.Settings_8wekyb3d8bbwe!App"},
      {R"({"focusAppAumid":"  \t"})", std::nullopt},
      {R"({"focusAppAumid":""})", std::nullopt},
      {R"({"focusAppAumid":5})", std::nullopt},
      {R"({})", std::nullopt},
      {R"(["focusAppAumid"])", std::nullopt},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(*xbox::focus::parse_focus_app(text), want) << text;
  EXPECT_TRUE(xbox::focus::parse_focus_app("").error().text().starts_with("unexpected answer: "));

  const std::pair<const char*, bool> apps[] = {
      {"Xbox.Dashboard_8wekyb3d8bbwe!Xbox.Dashboard.Application", true},
      {"Microsoft.Xbox.Settings_8wekyb3d8bbwe!App", true},
      {"Microsoft.WindowsStore_8wekyb3d8bbwe!App", true},
      {"Microsoft.StorePurchaseApp_8wekyb3d8bbwe!App", true},
      {"Home (title 750323071)", true},
      {"Some Game (title 750323071)", true},
      {"Game (title 1717)", false},
      {"xbox.dashboard", false},
      {"Microsoft.WindowsStore", false},
      {"Xbox", false},
      {"", false},
  };
  for (const auto& [text, system] : apps) EXPECT_EQ(xbox::focus::is_system_app(text), system) << text;
}

const xbox::Instant t0{std::chrono::hours(10)};
const std::optional<std::string> kSettings = "Microsoft.Xbox.Settings_8wekyb3d8bbwe!App";
const std::optional<std::string> kGame = "Game (title 1717)";
const std::optional<std::string> kOther = "Other (title 42)";
const std::optional<std::string> kNone = std::nullopt;

TEST(XboxFocusTracker, PausesAtOnceAndResumesAfterThreeSeconds) {
  FocusTracker t;
  EXPECT_EQ(t.update(kGame, t0), FocusChange::None);
  EXPECT_EQ(t.update(kSettings, t0), FocusChange::Pause);
  EXPECT_TRUE(t.paused);
  EXPECT_EQ(t.update(kGame, t0 + 0s), FocusChange::None);
  EXPECT_EQ(t.update(kOther, t0 + 1s), FocusChange::None);  // another game does not restart the wait
  EXPECT_EQ(t.update(kGame, t0 + 2s), FocusChange::None);
  EXPECT_EQ(t.update(kGame, t0 + 2999ms), FocusChange::None);
  EXPECT_EQ(t.update(kGame, t0 + 3s), FocusChange::Resume);
  EXPECT_FALSE(t.paused);
  EXPECT_EQ(t.update(kGame, t0 + 4s), FocusChange::None);
}

TEST(XboxFocusTracker, SystemAppRestartsTheWait) {
  FocusTracker t;
  t.update(kSettings, t0);
  EXPECT_EQ(t.update(kGame, t0 + 0s), FocusChange::None);
  EXPECT_EQ(t.update(kGame, t0 + 1s), FocusChange::None);
  EXPECT_EQ(t.update(kSettings, t0 + 2s), FocusChange::None);
  EXPECT_EQ(t.update(kGame, t0 + 3s), FocusChange::None);
  EXPECT_EQ(t.update(kGame, t0 + 5s), FocusChange::None);
  EXPECT_EQ(t.update(kGame, t0 + 6s), FocusChange::Resume);
}

TEST(XboxFocusTracker, SixtySecondsWithoutAnyTitleResume) {
  FocusTracker t;
  t.update(kSettings, t0);
  for (int s = 0; s < 60; s += 10) EXPECT_EQ(t.update(kNone, t0 + std::chrono::seconds(s)), FocusChange::None) << s;
  EXPECT_EQ(t.misses, 6u);
  EXPECT_EQ(t.update(kNone, t0 + 60s), FocusChange::Resume);

  FocusTracker u;  // a title in between clears the wait
  u.update(kSettings, t0);
  u.update(kNone, t0);
  u.update(kNone, t0 + 50s);
  EXPECT_EQ(u.update(kSettings, t0 + 55s), FocusChange::None);
  EXPECT_EQ(u.misses, 0u);
  EXPECT_EQ(u.update(kNone, t0 + 60s), FocusChange::None);
  EXPECT_EQ(u.update(kNone, t0 + 119s), FocusChange::None);
  EXPECT_EQ(u.update(kNone, t0 + 120s), FocusChange::Resume);

  FocusTracker v;  // running: only the count moves; an instant before the start counts as zero
  for (int i = 0; i < 5; ++i) EXPECT_EQ(v.update(kNone, t0), FocusChange::None);
  EXPECT_EQ(v.misses, 5u);
  EXPECT_FALSE(v.paused);
  v.update(kGame, t0);
  EXPECT_EQ(v.misses, 0u);
  v.update(kSettings, t0 + 10s);
  EXPECT_EQ(v.update(kGame, t0 + 10s), FocusChange::None);
  EXPECT_EQ(v.update(kGame, t0 + 5s), FocusChange::None);
}

struct Fixture {
  std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();
  FakeXbox fake;
  std::shared_ptr<xbox::Context> ctx = fake.context(TestClock::shared(clock));
  std::shared_ptr<xbox::auth::XboxAuth> auth =
      xbox::auth::XboxAuth::from_refresh_token(ctx, test_support::kRefreshMarker, nullptr);
  bool presence_mode = false;

  Fixture() { fake.script_chain(); }
  xbox::Result<std::optional<std::string>> ask(const std::string& console = "F1") {
    return xbox::focus::title_in_front(presence_mode, *auth, console);
  }
};

const std::string kPresence = R"({"devices":[)" + device("XboxOne", kGameFull) + "]}";

TEST(XboxTitleInFront, ConsoleFocusWithItsHeaders) {
  Fixture f;
  f.fake.script("GET /control/consoles/F1", {{.body = R"({"focusAppAumid":"Game_1!App"})"}});
  auto r = f.ask();
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(*r, "Game_1!App");
  EXPECT_FALSE(f.presence_mode);
  EXPECT_EQ(f.fake.paths(), (std::vector<std::string>{"POST /account/token", "POST /auth/user/authenticate",
                                                      "POST /sts/xsts/authorize", "GET /control/consoles/F1"}));
  const auto seen = f.fake.requests();
  EXPECT_EQ(test_support::own_headers(seen[3]), (std::vector<std::pair<std::string, std::string>>{
                     {"Authorization", std::string("XBL3.0 x=UH1;") + test_support::kXstsMarker},
                     {"skillplatform", "RemoteManagement"},
                     {"x-xbl-contract-version", "4"},
                     {"x-xbl-client-name", "XboxApp"},
                     {"x-xbl-client-type", "UWA"},
                     {"x-xbl-client-version", "39.39.22001.0"},
                     {"Accept-Language", "en-US"},
                     {"Accept", "application/json"}}));
  EXPECT_TRUE(f.ask().ok());  // the account token is kept: no second grant
  EXPECT_EQ(f.fake.count("POST /account/token"), 1u);
}

TEST(XboxTitleInFront, FallsBackToPresenceAndStaysThere) {
  Fixture f;
  f.fake.script("GET /control/consoles/F1", {{.body = "{}"}});
  f.fake.script("GET /presence/users/me", {{.body = kPresence}});
  auto r = f.ask();
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(*r, "Game (title 1717)");
  EXPECT_TRUE(f.presence_mode);
  const auto seen = f.fake.requests();
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen[4].path, "/presence/users/me");
  EXPECT_EQ(seen[4].query, "level=all");
  EXPECT_EQ(test_support::own_headers(seen[4]), (std::vector<std::pair<std::string, std::string>>{
                     {"Authorization", std::string("XBL3.0 x=UH1;") + test_support::kXstsMarker},
                     {"x-xbl-contract-version", "3"},
                     {"Accept-Language", "en-US"},
                     {"Accept", "application/json"}}));
  // the next call skips the console: user token, XSTS, presence
  ASSERT_TRUE(f.ask().ok());
  EXPECT_EQ(f.fake.count("GET /control/consoles/F1"), 1u);
  EXPECT_EQ(f.fake.paths().size(), 8u);
}

TEST(XboxTitleInFront, ConsoleAnswersThatFallBack) {
  struct Case {
    Reply console;
    bool falls_back;
  };
  const Case cases[] = {{{.body = R"({"focusAppAumid":"   "})"}, true},
                        {{.status = 400}, true},
                        {{.status = 404, .body = "unknown console"}, true},
                        {{.status = 405}, false},
                        {{.status = 399}, false}};
  Fixture f;  // one handle: the account token is granted once
  f.fake.script("GET /presence/users/me", {{.body = kPresence}});
  for (const Case& c : cases) {
    f.presence_mode = false;
    f.fake.script("GET /control/consoles/F1", {c.console});
    const std::size_t before = f.fake.count("GET /presence/users/me");
    auto r = f.ask();
    EXPECT_EQ(r.ok(), c.falls_back) << c.console.status;
    EXPECT_EQ(f.presence_mode, c.falls_back) << c.console.status;
    EXPECT_EQ(f.fake.count("GET /presence/users/me") - before, c.falls_back ? 1u : 0u) << c.console.status;
    if (!c.falls_back) {
      EXPECT_EQ(r.error().status, c.console.status);
    }
  }
}

TEST(XboxTitleInFront, OtherFailuresAskTheConsoleAgain) {
  {
    Fixture f;
    f.fake.script("GET /control/consoles/F1", {{.status = 500, .body = "oops"}, {.status = 200, .body = "nope"}});
    EXPECT_EQ(f.ask().error(), XboxError::http("127.0.0.1", "oops", 500));
    EXPECT_FALSE(f.presence_mode);
    EXPECT_TRUE(f.ask().error().text().starts_with("unexpected answer: "));
    EXPECT_FALSE(f.presence_mode);
    EXPECT_EQ(f.fake.count("GET /control/consoles/F1"), 2u);
    EXPECT_EQ(f.fake.count("GET /presence/users/me"), 0u);
  }
  {
    Fixture f;
    f.ctx->services.console_control_address = "https://127.0.0.1:1";
    auto r = f.ask();
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().text().starts_with("network: ")) << r.error().text();
    EXPECT_FALSE(f.presence_mode);
  }
}

TEST(XboxTitleInFront, AuthorizationWithoutClaimsAndEncodedConsoleIds) {
  Fixture f;
  f.fake.script("POST /sts/xsts/authorize", {{.body = R"({"Token":"XT"})"}});
  f.fake.script("GET /control/consoles/a%2Fb%20c%3F", {{.body = R"({"focusAppAumid":"A"})"}});
  f.fake.script("GET /control/consoles/FD00-12_ab.c~", {{.body = R"({"focusAppAumid":"B"})"}});
  EXPECT_EQ(*f.ask("a/b c?"), "A");
  EXPECT_EQ(*f.ask("FD00-12_ab.c~"), "B");
  const auto seen = f.fake.requests();
  EXPECT_EQ(seen[3].target, "/control/consoles/a%2Fb%20c%3F");
  EXPECT_EQ(*seen[3].header("Authorization"), "XBL3.0 x=;XT");
}

TEST(XboxTitleInFront, MissingValuesAndRefusedSignIn) {
  {
    Fixture f;
    f.ctx->services.presence_address.clear();
    EXPECT_EQ(f.ask().error().text(), "network: presence_address is not set");
    EXPECT_EQ(f.fake.server().request_count(), 0u);
  }
  {
    Fixture f;
    f.fake.script("POST /account/token", {{.status = 400}});
    EXPECT_EQ(f.ask().error(), XboxError::not_signed_in());
    EXPECT_EQ(f.ask().error(), XboxError::not_signed_in());
    EXPECT_EQ(f.fake.count("POST /account/token"), 2u);  // the same refresh token again, every call
    EXPECT_EQ(f.fake.server().request_count(), 2u);
  }
}

}  // namespace

// The home-play session start against the scripted services on a hand-driven clock: the requests in order per
// script (awake, woken, wake refused, never awake, unknown console), the wake and play bodies and headers, the state
// polling with its one connect and the transfer-token form, the failures, the keep-alive table, a stop in a wait, and
// no account token in any text the start hands out.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "xbox/auth/token.h"
#include "xbox/home/api.h"
#include "json/reader.h"
#include "xbox/lib/error.h"
#include "xbox/session/start.h"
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
using Duration = std::chrono::steady_clock::duration;
using Paths = std::vector<std::string>;

// The marker texts are long and distinctive, so a plain substring search shows whether one of them
// turned up in a text handed out by the start. This one also has to appear in the connect body, as
// the access token taken from the transfer answer.
constexpr const char* kTransferMarker = "TT-secret-transfer-0006";
constexpr const char* kTransferRefreshMarker = "RT-secret-transfer-refresh-0007";
// Has no leading slash: the scripted play answers add one or two, and the start is expected to
// strip them before it stores the path and builds the requests below.
const std::string kSession = "v5/sessions/home/S1";
// The /rA prefix comes from the login: the tests expect the slot's base_uri to be the fake's
// origin plus /rA. The server list, the play request and the session requests all go under it.
const std::string kState = "GET /rA/" + kSession + "/state";
const std::string kConnect = "POST /rA/" + kSession + "/connect";
const std::string kConfig = "GET /rA/" + kSession + "/configuration";
const std::string kList = "GET /rA/v6/servers/home";
const std::string kPlay = "POST /rA/v5/sessions/home/play";
const std::string kWake = "POST /cmd/commands";
const std::string kTransfer = "POST /msa/oauth20_token.srf";
// The login requests and the first console list, which a start makes before it acts on the
// console's power state. Expected paths are built by appending to this, so a list request made
// while waiting for a wake shows up as a further kList after it.
const Paths kChain = {"POST /account/token", "POST /auth/user/authenticate", "POST /sts/xsts/authorize",
                      "POST /gs/v2/login/user", kList};

// F0 is listed first and is on whatever the argument, so a start that took the first entry, or
// read the power state of the wrong one, would skip the wake and fail the tests that expect it.
std::string console_list(const std::string& power) {
  return R"({"results":[{"serverId":"F0","powerState":"On"},{"serverId":"F1","deviceName":"Den","powerState":")" +
         power + R"("}]})";
}

// Turns the start's callbacks into one ordered list of strings, so a test compares phases and
// notes, including their order relative to each other, in a single check.
class Progress final : public xbox::session::SessionProgress {
 public:
  void phase(std::uint8_t n) override { add("phase " + std::to_string(n)); }
  void note(std::uint8_t kind, std::string_view text) override {
    add("note " + std::to_string(kind) + " " + std::string(text));
  }
  // Takes the lock because the stop test calls it from a second thread while the start is still
  // adding events.
  std::size_t count() const {
    std::lock_guard lock(mu_);
    return events.size();
  }
  std::vector<std::string> events;  // read once the start has returned

 private:
  void add(std::string e) {
    std::lock_guard lock(mu_);
    events.push_back(std::move(e));
  }
  mutable std::mutex mu_;
};

// Members are initialised in the order they are declared: the context needs the clock and the
// fake, so it follows both. The auth callback writes to heard through this, so the fixture has to
// stay where it was built.
struct Fixture {
  std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();
  FakeXbox fake;
  std::shared_ptr<xbox::Context> ctx = fake.context(TestClock::shared(clock));
  std::vector<std::string> heard;
  std::shared_ptr<xbox::auth::XboxAuth> auth;
  std::optional<xbox::home::HomeApi> slot;
  Progress progress;

  explicit Fixture(bool steady_clock = false) {
    clock->keep_sleeps();
    // Swaps in a context without the test clock, for waits that take real time. It has to happen
    // before the next statement, because the auth object is made from ctx.
    if (steady_clock) ctx = fake.context();
    auth = xbox::auth::XboxAuth::from_refresh_token(ctx, test_support::kRefreshMarker,
                                                    [this](const std::string& t) { heard.push_back(t); });
    // The login chain is scripted first and the token grant overridden after it, since a later
    // script for the same path replaces the earlier one. Tests rely on the same rule when they
    // replace one of these defaults, which together describe a console that is on and a session
    // ready at the first poll.
    fake.script_chain();
    // the grant keeps the refresh token, so the transfer form carries the marker
    fake.script("POST /account/token",
                {{.body = std::string(R"({"access_token":")") + test_support::kAccessMarker + R"(","expires_in":3600})"}});
    fake.script(kList, {{.body = console_list("On")}});
    fake.script(kPlay, {{.body = R"({"sessionPath":"/)" + kSession + R"("})"}});
    fake.script(kState, {{.body = R"({"state":"Provisioned"})"}});
    fake.script(kConfig, {{.body = R"({"keepAlivePulseInSeconds":60})"}});
    fake.script(kTransfer, {{.body = std::string(R"({"access_token":")") + kTransferMarker + R"(","refresh_token":")" +
                                     kTransferRefreshMarker + R"(","expires_in":3600})"}});
    fake.script(kConnect, {{.status = 202}});
  }

  // Slot and progress belong to the fixture, so a test can look at what the start left in them
  // after a failure as well as after a success.
  xbox::Result<std::uint32_t> start(std::string console = "F1", std::uint32_t resolution = 1080,
                                    std::int32_t tz = -300, std::stop_token stop = {}) {
    return xbox::session::start_home_session(auth, slot, console, progress, resolution, tz, std::move(stop));
  }
  // Keeps the order of sending. Callers take the first entry with at(0), which throws when no such
  // request was made, so a missing request fails the test instead of reading past the end.
  std::vector<Recorded> sent(const std::string& method_path) const {
    std::vector<Recorded> out;
    for (const Recorded& r : fake.requests()) {
      if (r.method + " " + r.path == method_path) out.push_back(r);
    }
    return out;
  }
};

// The first list is taken by value, so kChain itself stays unchanged.
Paths concat(Paths a, const Paths& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(XboxSessionStart, AwakeConsolePlaysAtOnce) {
  // The osName sent depends on the resolution: 720 gives android, 1440 gives windows, and the full
  // body checked below shows that 1080 gives windows too.
  EXPECT_EQ(xbox::session::play_object("F1", 720, 0)["settings"]["osName"], json::Value("android"));
  EXPECT_EQ(xbox::session::play_object("F1", 1440, 0)["settings"]["osName"], json::Value("windows"));
  {
    const std::uint32_t resolution = 1080;
    Fixture f;
    auto r = f.start("F1", resolution, -300);
    ASSERT_TRUE(r.ok()) << r.error().text();
    // The value returned by a successful start is the keep-alive interval in seconds, here the 60
    // of the fixture's configuration answer.
    EXPECT_EQ(*r, 60u);
    EXPECT_EQ(f.progress.events, (std::vector<std::string>{"phase 1"}));
    // Provisioned at the first poll means that neither the transfer token nor the connect is
    // requested; the configuration follows directly.
    EXPECT_EQ(f.fake.paths(), concat(kChain, {kPlay, kState, kConfig}));
    ASSERT_TRUE(f.slot.has_value());
    EXPECT_EQ(f.slot->session_path, kSession);
    EXPECT_EQ(f.slot->base_uri, f.fake.origin() + "/rA");
    // The first state poll comes before any wait, so a console that is ready costs no sleep at
    // all.
    EXPECT_TRUE(f.clock->sleeps().empty());
    const std::string os = "windows";
    // The body is compared as text, so the order of the keys, here alphabetical, is part of the
    // check, and so are the empty fields. The offset of -300 minutes goes through with its sign.
    EXPECT_EQ(f.sent(kPlay).at(0).body,
              R"({"clientSessionId":"","fallbackRegionNames":[],"serverId":"F1","settings":{"enableTextToSpeech":)"
              R"(false,"highContrast":0,"locale":"en-US","nanoVersion":"V3;WebrtcTransport.dll","osName":")" +
                  os + R"(","sdkType":"web","timezoneOffsetMinutes":-300,"useIceConnection":false},)"
                       R"("systemUpdateGroup":"","titleId":""})");
  }
}

TEST(XboxSessionStart, WakesAndWaitsForTheConsole) {
  struct Case {
    const char* name;
    // The answers are used in order and the last one repeats, so a single Off entry stands for a
    // console that never wakes.
    std::vector<Reply> lists;  // the first is the start's own list
    Reply wake;
    std::vector<std::string> events;
    // The number of 3 s waits, each followed by one list request. In the first case the start's
    // list says standby, the list after one wait fails with 500 and the one after the second says
    // On, which makes 2. A console that never wakes is given up on after 15, or 45 s.
    std::size_t waits;
  };
  // A refused wake is reported as a note of kind 2 holding status, host and body; it doesn't end
  // the start.
  const std::string refused = "wake: HTTP 403 from 127.0.0.1: denied";
  const Case cases[] = {
      {"awake at the second list, the first one failing",
       {{.body = console_list("connectedstandby")}, {.status = 500}, {.body = console_list("On")}},
       {.status = 200},
       {"phase 0", "phase 1"},
       2},
      {"wake refused, never awake", {{.body = console_list("Off")}}, {.status = 403, .body = "denied"},
       {"phase 0", "note 2 " + refused, "phase 1"}, 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.fake.script(kList, c.lists);
    f.fake.script(kWake, {c.wake});
    auto r = f.start();
    ASSERT_TRUE(r.ok()) << r.error().text();
    EXPECT_EQ(f.progress.events, c.events);
    // A failed list request counts as not awake yet: it costs another wait of the same length and
    // isn't returned as an error.
    EXPECT_EQ(f.clock->sleeps(), std::vector<Duration>(c.waits, 3s));
    // The user and XSTS steps run a second time before the wake, but the account token request
    // does not, so the token from the chain is used again.
    Paths expected = concat(kChain, {"POST /auth/user/authenticate", "POST /sts/xsts/authorize", kWake});
    for (std::size_t i = 0; i < c.waits; ++i) expected.push_back(kList);
    // Play is requested even after a refused wake and 15 lists without On, so running out of waits
    // is not a failure by itself.
    EXPECT_EQ(f.fake.paths(), concat(expected, {kPlay, kState, kConfig}));

    const Recorded wake = f.sent(kWake).at(0);
    // Compared as an ordered list of pairs, so an added, missing or moved header fails here.
    EXPECT_EQ(own_headers(wake), (std::vector<std::pair<std::string, std::string>>{
                                     {"Content-Type", "application/json"},
                                     {"Authorization", std::string("XBL3.0 x=UH1;") + test_support::kXstsMarker},
                                     {"skillplatform", "RemoteManagement"},
                                     {"x-xbl-contract-version", "4"},
                                     {"x-xbl-client-name", "XboxApp"},
                                     {"x-xbl-client-type", "UWA"},
                                     {"x-xbl-client-version", "39.39.22001.0"},
                                     {"Accept-Language", "en-US"},
                                     {"Accept", "application/json"}}));
    std::smatch m;
    // The session id must be a random (version 4) UUID in lower case: the third group starts with
    // 4 and the fourth with 8, 9, a or b. As regex_match has to cover the whole body, an extra
    // field fails as well.
    const std::regex form(
        R"re(\{"command":"WakeUp","destination":"Xbox","linkedXboxId":"F1","parameters":\[\],"sessionId":")re"
        R"re([0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}",)re"
        R"re("sourceId":"com\.microsoft\.smartglass","type":"Power"\})re");
    EXPECT_TRUE(std::regex_match(wake.body, m, form)) << wake.body;
  }
  // a fresh session id for every wake
  EXPECT_NE(xbox::session::wake_object("F1")["sessionId"], xbox::session::wake_object("F1")["sessionId"]);
}

TEST(XboxSessionStart, UnknownConsoleLeavesTheContextWithoutSession) {
  Fixture f;
  // Puts an earlier login with its session into the slot, so the checks below can tell a replaced
  // slot from one left alone.
  f.slot = xbox::home::HomeApi::make(f.ctx, {"OLD", {f.fake.origin() + "/old"}}, 1080).value();
  f.slot->session_path = "old/session";
  auto r = f.start("F9");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), XboxError::console_gone());
  // The start ends after the list that lacks F9, with no wake and no play request.
  EXPECT_EQ(f.fake.paths(), kChain);
  ASSERT_TRUE(f.slot.has_value());
  EXPECT_EQ(f.slot->login.gs_token, test_support::kGsMarker);
  // The new login takes the old one's place even though the start fails, and the old session path
  // goes with it, so later calls can't address a session of the earlier login.
  EXPECT_EQ(f.slot->session_path, std::nullopt);
  EXPECT_TRUE(f.progress.events.empty());
}

TEST(XboxSessionStart, PollsTheStateWithOneConnect) {
  Fixture f;
  // Two leading slashes here: both must go, or the state path would not match the scripted one.
  f.fake.script(kPlay, {{.body = R"({"sessionPath":"//)" + kSession + R"("})"}});
  // Provisioning leads to a wait. The first ReadyToConnect fetches the transfer token, connects
  // and waits; the second must only wait, as the connect is sent once. Provisioned ends the
  // polling: four polls with three waits of 1 s between them.
  f.fake.script(kState, {{.body = R"({"state":"Provisioning"})"},
                         {.body = R"({"state":"ReadyToConnect"})"},
                         {.body = R"({"state":"ReadyToConnect"})"},
                         {.body = R"({"state":"Provisioned"})"}});
  f.fake.script(kConfig, {{.status = 500, .body = "down"}});
  auto r = f.start();
  ASSERT_TRUE(r.ok()) << r.error().text();
  // A failing configuration request doesn't fail the start; the keep-alive falls back to 20 s.
  EXPECT_EQ(*r, 20u);
  EXPECT_EQ(f.slot->session_path, kSession);
  EXPECT_EQ(f.fake.paths(), concat(kChain, {kPlay, kState, kState, kTransfer, kConnect, kState, kState, kConfig}));
  EXPECT_EQ(f.clock->sleeps(), (std::vector<Duration>{1s, 1s, 1s}));

  const Recorded transfer = f.sent(kTransfer).at(0);
  // The form is checked as text, with the scope percent-encoded and the refresh token last. That
  // token is the account's own, unchanged because the grant answer in the fixture brings no new
  // one.
  EXPECT_EQ(transfer.body,
            std::string("client_id=1f907974-e22b-4810-a9de-d9647380c97e&scope=service%3A%3Ahttp%3A%2F%2Faccount.test"
                        "%2Fpurpose%3A%3APURPOSE_XBOX_CLOUD_CONSOLE_TRANSFER_TOKEN&grant_type=refresh_token"
                        "&refresh_token=") +
                test_support::kRefreshMarker);
  EXPECT_EQ(own_headers(transfer), (std::vector<std::pair<std::string, std::string>>{
                                       {"Content-Type", "application/x-www-form-urlencoded"},
                                       {"Accept", "application/json"}}));
  EXPECT_EQ(f.sent(kConnect).at(0).body, std::string(R"({"userToken":")") + kTransferMarker + R"("})");
  // the transfer answer's refresh token is neither kept nor reported
  EXPECT_EQ(f.auth->token().refresh_token, test_support::kRefreshMarker);
  // The callback hears of nothing, because neither the grant nor the transfer may change the
  // account's refresh token.
  EXPECT_TRUE(f.heard.empty());
}

TEST(XboxSessionStart, StateFailures) {
  struct Case {
    const char* name;
    std::vector<Reply> states;
    XboxError error;
    std::size_t polls;
  };
  // An empty message counts as no message. An answer without a state is not an error but is polled
  // again until the deadline, while a refused state request ends the start at its first poll.
  const Case cases[] = {
      {"failed with a message",
       {{.body = R"({"state":"Failed","errorDetails":{"code":"x","message":"Console busy"}})"}},
       XboxError::session_failed("Console busy"), 1},
      {"failed without one", {{.body = R"({"state":"Failed","errorDetails":{"message":""}})"}},
       XboxError::session_failed(std::nullopt), 1},
      {"no state until the deadline", {{.body = R"({"errorDetails":null})"}}, XboxError::console_not_ready(), 10},
      {"a state request refused", {{.status = 404, .body = "gone"}}, XboxError::http("127.0.0.1", "gone", 404), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.fake.script(kState, c.states);
    // each state answer takes 9 s: polls at 0, 10, ... 90 s, the last wait ends past the deadline
    f.fake.on_request([&](const Recorded& r) {
      if (r.method + " " + r.path == kState) f.clock->advance(9s);
    });
    auto r = f.start();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.error) << r.error().text();
    EXPECT_EQ(f.fake.count(kState), c.polls);
    EXPECT_EQ(f.fake.count(kTransfer) + f.fake.count(kConnect) + f.fake.count(kConfig), 0u);
    // The path is stored as soon as play has answered, so a session that fails later is still
    // known to the caller.
    EXPECT_EQ(f.slot->session_path, kSession);
  }
  {  // a play answer without a session, or not JSON
    // A sessionPath of the wrong type counts as missing, while a body that isn't JSON gives a
    // different error, of which only the beginning is compared. In both cases no session is stored
    // and no state is polled.
    for (const auto& [body, text] : {std::pair<std::string, std::string>{R"({"sessionPath":5})", "Remote Play gave no session"},
                                     {"<html>", "unexpected answer: "}}) {
      Fixture f;
      f.fake.script(kPlay, {{.body = body}});
      auto r = f.start();
      ASSERT_FALSE(r.ok());
      EXPECT_TRUE(r.error().text().starts_with(text)) << r.error().text();
      EXPECT_EQ(f.slot->session_path, std::nullopt);
      EXPECT_EQ(f.fake.count(kState), 0u);
    }
  }
}

TEST(XboxSessionStart, KeepAliveFromTheConfiguration) {
  // Whole numbers are held within 5 to 300, so 2 becomes 5 and 3600 becomes 300. Everything else
  // falls back to 20: -1 is not raised to 5, and a fraction, a number in quotes, a missing key, an
  // array or unreadable text gives 20 too.
  const std::pair<const char*, std::uint32_t> cases[] = {
      {R"({"keepAlivePulseInSeconds":2})", 5},     {R"({"keepAlivePulseInSeconds":5})", 5},
      {R"({"keepAlivePulseInSeconds":60})", 60},   {R"({"keepAlivePulseInSeconds":3600})", 300},
      {R"({"keepAlivePulseInSeconds":-1})", 20},   {R"({"keepAlivePulseInSeconds":30.5})", 20},
      {R"({"keepAlivePulseInSeconds":"60"})", 20}, {"{}", 20},
      {"not json", 20},                             {"[60]", 20},
  };
  for (const auto& [text, seconds] : cases) EXPECT_EQ(xbox::session::keep_alive_of(text), seconds) << text;
}

TEST(XboxSessionStart, StopInAWaitEndsTheStartAtOnce) {
  Fixture f(true);  // the steady clock: the 3 s wait is a real one
  f.fake.script(kList, {{.body = console_list("off")}});
  std::stop_source stop;
  std::chrono::steady_clock::time_point stopped_at;
  std::thread stopper([&] {
    // The limit makes sure that this thread ends and can be joined even if the start never reports
    // its two events; it then requests the stop all the same.
    const auto give_up = std::chrono::steady_clock::now() + 120s;  // a loaded machine takes its time
    // "phase 0" and the wake's note (404: unscripted) come just before the 3 s wait
    while (f.progress.count() < 2 && std::chrono::steady_clock::now() < give_up) std::this_thread::sleep_for(5ms);
    // Gives the start time to get from its note into the wait, so the stop meets the wait itself
    // and not a check before it.
    std::this_thread::sleep_for(30ms);
    // Taken before the request, so the measured span covers the whole way from the stop to the
    // return.
    stopped_at = std::chrono::steady_clock::now();
    stop.request_stop();
  });
  auto r = f.start("F1", 1080, 0, stop.get_token());
  const auto ended_at = std::chrono::steady_clock::now();
  // Joining comes before the first assertion, because leaving the test with a joinable thread
  // would end the program. It also makes stopped_at readable here without a lock.
  stopper.join();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), XboxError::stopped());
  // well below the 3 s wait it must not sit out, with room for a loaded machine that wakes the start late
  EXPECT_LT(ended_at - stopped_at, 1s);
  ASSERT_TRUE(f.slot.has_value());
  EXPECT_EQ(f.slot->session_path, std::nullopt);
  EXPECT_EQ(f.progress.events,
            (std::vector<std::string>{"phase 0", "note 2 wake: HTTP 404 from 127.0.0.1: unscripted"}));
  EXPECT_EQ(f.fake.count(kPlay), 0u);
}

TEST(XboxSessionStart, NoAccountTokenInAnyText) {
  const std::string refresh = test_support::kRefreshMarker;
  struct Case {
    const char* name;
    std::string path;
    Reply reply;
  };
  const Case cases[] = {
      {"transfer refused, echoing the refresh token", kTransfer,
       {.status = 400, .body = R"({"error":"invalid_grant","refresh_token":")" + refresh + R"("})"}},
      {"transfer answer unreadable, holding the transfer token", kTransfer,
       {.body = std::string(R"({"access_token":")") + kTransferMarker + R"(","expires_in":")" + kTransferMarker +
                R"("})"}},
      {"connect refused, echoing the transfer token", kConnect,
       {.status = 500, .body = std::string("bad userToken ") + kTransferMarker}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    // Off and then On makes the start wake the console and wait once, so the wake's note is among
    // the texts checked. ReadyToConnect below then forces the transfer and the connect, where the
    // cases fail.
    f.fake.script(kList, {{.body = console_list("Off")}, {.body = console_list("On")}});
    // This answer echoes the refresh token in every case, so the note must drop it while the rest
    // of the body is kept.
    f.fake.script(kWake, {{.status = 403, .body = "no wake for " + refresh}});
    f.fake.script(kState, {{.body = R"({"state":"ReadyToConnect"})"}});
    f.fake.script(c.path, {c.reply});
    auto r = f.start();
    ASSERT_FALSE(r.ok());
    // Gathers the texts that leave the start: the notes, the error's text, its raw body and the
    // message made from it by error_text.
    std::vector<std::string> texts = f.progress.events;
    texts.push_back(r.error().text());
    texts.push_back(r.error().body);
    texts.push_back(xbox::session::error_text(r.error(), "www.xbox.test"));
    // Phase 0, the note and phase 1. An assertion and not an expectation, because the next line
    // reads the second entry.
    ASSERT_EQ(f.progress.events.size(), 3u);
    EXPECT_TRUE(f.progress.events[1].starts_with("note 2 wake: HTTP 403 from 127.0.0.1: no wake for "));
    for (const std::string& t : texts) {
      for (const char* secret : {test_support::kRefreshMarker, kTransferMarker, kTransferRefreshMarker}) {
        EXPECT_EQ(t.find(secret), std::string::npos) << t;
      }
    }
  }
}

}  // namespace

// The home API against the scripted services: the console list and its region fallback, the three headers with the
// device description, POST bodies, and the exchange poll on a hand-driven clock.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "xbox/home/api.h"
#include "xbox/home/console.h"
#include "json/value.h"
#include "xbox/lib/error.h"
#include "support/fake_services.h"
#include "support/test_clock.h"

namespace {

using namespace std::chrono_literals;
using test_support::FakeXbox;
using test_support::Reply;
using test_support::TestClock;
using xbox::XboxError;
using xbox::home::HomeConsole;

struct Fixture {
  std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();
  FakeXbox fake;
  std::shared_ptr<xbox::Context> ctx = fake.context(TestClock::shared(clock));

  Fixture() { clock->keep_sleeps(); }

  xbox::home::HomeApi api(std::vector<std::string> regions, std::uint32_t resolution = 1080) {
    for (std::string& r : regions) r = fake.origin() + "/" + r;
    auto made = xbox::home::HomeApi::make(ctx, {"GS", std::move(regions)}, resolution);
    EXPECT_TRUE(made.ok());
    return std::move(*made);
  }
};

constexpr const char* kListPath = "/v6/servers/home";

TEST(XboxConsoleList, ReadsEntriesWithDefaults) {
  auto list = xbox::home::parse_console_list(
      R"({"results":[{"deviceName":"NoId"},{"serverId":"F1"},5,{"serverId":7},)"
      R"({"serverId":"F2","deviceName":"Den","consoleType":"XboxSeriesX","powerState":"ConnectedStandby"},)"
      R"({"serverId":"F3","deviceName":null,"consoleType":1}]})");
  ASSERT_TRUE(list.ok());
  EXPECT_EQ(*list, (std::vector<HomeConsole>{{"F1", "Xbox", "", ""},
                                             {"F2", "Den", "XboxSeriesX", "ConnectedStandby"},
                                             {"F3", "Xbox", "", ""}}));
  for (const char* empty : {"{}", R"({"results":{}})", "[]", R"({"results":[]})"}) {
    EXPECT_EQ(xbox::home::parse_console_list(empty)->size(), 0u) << empty;
  }
  EXPECT_TRUE(xbox::home::parse_console_list("<html>").error().text().starts_with("unexpected answer: "));
  EXPECT_EQ(xbox::home::console_list_to_json(*list).substr(0, 47), R"([{"id":"F1","name":"Xbox","kind":"","power":""})");
}

TEST(XboxConsoleList, RegionFallback) {
  const std::string listed = R"({"results":[{"serverId":"F1","deviceName":"Den"}]})";
  const std::string empty = R"({"results":[]})";
  {  // A fails, B is empty, C lists: C's list, and later requests go to C
    Fixture f;
    f.fake.script(std::string("GET /rA") + kListPath, {{.status = 503}});
    f.fake.script(std::string("GET /rB") + kListPath, {{.body = empty}});
    f.fake.script(std::string("GET /rC") + kListPath, {{.body = listed}});
    f.fake.script("GET /rC/v5/sessions/home/play", {{.body = "{}"}});
    auto api = f.api({"rA", "rB", "rC"});
    auto list = xbox::home::list_consoles(api);
    ASSERT_TRUE(list.ok()) << list.error().text();
    EXPECT_EQ(*list, (std::vector<HomeConsole>{{"F1", "Den", "", ""}}));
    EXPECT_EQ(api.base_uri, f.fake.origin() + "/rC");
    EXPECT_TRUE(xbox::home::get(api, "v5/sessions/home/play").ok());
    EXPECT_EQ(f.fake.requests().back().path, "/rC/v5/sessions/home/play");
    EXPECT_EQ(f.fake.requests().front().query, "mr=50");
  }
  {  // A is empty, B fails: B's error
    Fixture f;
    f.fake.script(std::string("GET /rA") + kListPath, {{.body = empty}});
    f.fake.script(std::string("GET /rB") + kListPath, {{.status = 500, .body = "down"}});
    auto api = f.api({"rA", "rB"});
    EXPECT_EQ(xbox::home::list_consoles(api).error(), XboxError::http("127.0.0.1", "down", 500));
  }
  {  // every region empty: [] and back at the first region
    Fixture f;
    for (const char* r : {"rA", "rB", "rC"}) f.fake.script(std::string("GET /") + r + kListPath, {{.body = empty}});
    auto api = f.api({"rA", "rB", "rC"});
    auto list = xbox::home::list_consoles(api);
    ASSERT_TRUE(list.ok());
    EXPECT_TRUE(list->empty());
    EXPECT_EQ(api.base_uri, f.fake.origin() + "/rA");
    EXPECT_EQ(f.fake.server().request_count(), 3u);
  }
  {  // an unreadable answer stops at once
    Fixture f;
    f.fake.script(std::string("GET /rA") + kListPath, {{.body = "<html>"}});
    f.fake.script(std::string("GET /rB") + kListPath, {{.body = listed}});
    auto api = f.api({"rA", "rB"});
    EXPECT_TRUE(xbox::home::list_consoles(api).error().text().starts_with("unexpected answer: "));
    EXPECT_EQ(f.fake.server().request_count(), 1u);
  }
}

TEST(XboxHomeRequests, HeadersAndDeviceDescription) {
  const std::string info1080 =
      R"({"appInfo":{"env":{"clientAppId":"www.xbox.test","clientAppType":"browser","clientAppVersion":"29.9.35",)"
      R"("clientSdkVersion":"10.6.8","httpEnvironment":"prod","sdkInstallId":""}},"dev":{"browser":{"browserName":)"
      R"("edge","browserVersion":"140.0.3485.66"},"displayInfo":{"dimensions":{"heightInPixels":1080,)"
      R"("widthInPixels":1920},"pixelDensity":{"dpiX":1,"dpiY":1}},"hw":{"make":"Microsoft","model":"unknown",)"
      R"("platformType":"desktop","sdktype":"web"},"os":{"name":"windows","platform":"desktop","ver":"22631.2715"}}})";
  std::string info720 = info1080;
  info720.replace(info720.find("windows"), 7, "android");
  EXPECT_EQ(xbox::home::device_info(1080, "www.xbox.test"), info1080);
  EXPECT_EQ(xbox::home::device_info(1440, "www.xbox.test"), info1080);
  EXPECT_EQ(xbox::home::device_info(720, "www.xbox.test"), info720);

  for (const auto& [resolution, info] : {std::pair<std::uint32_t, std::string>{720, info720}, {1080, info1080}}) {
    Fixture f;
    f.fake.script("POST /rA/v5/sessions/home/play", {{.status = 202, .body = R"({"sessionPath":"/s/1"})"}});
    auto api = f.api({"rA"}, resolution);
    json::Value body = json::Value::object();
    body.set("titleId", "");
    body.set("fallbackRegionNames", json::Value::array());
    auto r = xbox::home::send(api, "v5/sessions/home/play", body);
    ASSERT_TRUE(r.ok()) << r.error().text();
    EXPECT_EQ(*r, R"({"sessionPath":"/s/1"})");
    const auto seen = f.fake.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].body, R"({"fallbackRegionNames":[],"titleId":""})");
    EXPECT_EQ(test_support::own_headers(seen[0]),
              (std::vector<std::pair<std::string, std::string>>{{"Authorization", "Bearer GS"},
                                                                {"Content-Type", "application/json"},
                                                                {"X-MS-Device-Info", info},
                                                                {"Accept", "application/json"}}));
  }
}

TEST(XboxExchange, PollsUntilTheConsoleAnswers) {
  Fixture f;
  f.fake.script("GET /rA/s/1/sdp", {{.body = ""}, {.body = R"({"exchangeResponse":""})"},
                                    {.body = R"({"exchangeResponse":"v=0 sdp"})"}});
  auto api = f.api({"rA"});
  auto r = xbox::home::exchange_sdp(10s, api, "s/1/sdp");
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(*r, "v=0 sdp");
  EXPECT_EQ(f.clock->sleeps(), (std::vector<std::chrono::steady_clock::duration>{1s, 1s}));
  EXPECT_EQ(f.fake.server().request_count(), 3u);
}

TEST(XboxExchange, EndsAtOnceOnErrorsAndAtTheLimit) {
  struct Case {
    std::vector<Reply> replies;
    std::chrono::seconds limit;
    std::string error;
    std::size_t requests;
  };
  const Case cases[] = {
      {{{.body = R"({"errorDetails":{"code":"x","message":"Console busy"}})"}}, 10s, "Console busy", 1},
      {{{.body = R"({"errorDetails":{"message":""}})"}}, 2s, "the console didn't answer", 2},
      {{{.body = "  \n"}}, 3s, "the console didn't answer", 3},
      {{{.body = "v=0"}}, 10s, "unexpected answer: ", 1},
      {{{.status = 404, .body = "no session"}}, 10s, "HTTP 404 from 127.0.0.1: no session", 1},
      {{{.body = "{}"}}, 0s, "the console didn't answer", 0},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.fake.script("GET /rA/s/1/ice", c.replies);
    auto api = f.api({"rA"});
    auto r = xbox::home::exchange_sdp(c.limit, api, "s/1/ice");
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().text().starts_with(c.error)) << r.error().text();
    EXPECT_EQ(f.fake.server().request_count(), c.requests) << c.error;
  }
}

}  // namespace

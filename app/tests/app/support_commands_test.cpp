// The support and poll commands through the real command table and dispatcher against a scripted service on
// loopback: the message rules and the sign-in check in their order, the arguments' types, the signed-out answers, the
// window rule, the diagnostic object against its golden file, and the support text's sections. The account key holds
// a marker that must show only in the requests.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "app/command_table.h"
#include "app/support_commands.h"
#include "capture/log_ring.h"
#include "json/reader.h"
#include "json/writer.h"
#include "log_mask/log_mask.h"
#include "support/files.h"
#include "support/http_server/server.h"
#include "test_calls.h"

namespace {

namespace fs = std::filesystem;
using test_support::ScriptedServer;

constexpr const char* kMarker = "MARKER7f3a";
const std::string kKey = std::string("tsk_") + kMarker + "0123456789abcdef";

class SupportCommands : public ::testing::Test {
 protected:
  SupportCommands() {
    state.config = std::make_shared<capture::SharedSettings>(config::Config{});
    state.config->update([](config::Config& c) { c.libre_key = kKey; });
    state.capture = std::make_shared<capture::CaptureState>(capture::new_shared_state());
    server.reply({.body = R"({"replies":[]})"});
    ports.service.base = [o = server.origin()] { return o; };
    ports.service.version = "0.2.16";
    ports.service.device = "Linux x86_64";
    ports.log_text = [] { return std::string("10:00:00 started"); };
    ports.data_dir = dir.path;
    ports.os_version = [] { return std::string("Debian GNU/Linux 12 (bookworm) 6.1.0"); };
  }

  app::test::Reply call(std::string_view name, std::string_view args = "{}", std::string_view label = "main") {
    if (!d) {
      app::TaskBindings t;
      app::bind_support_commands(t, state, ports);
      d = std::make_unique<shell::Dispatcher>(app::table_commands({}, std::move(t)), runtime);
    }
    return app::test::call(*d, name, args, label);
  }
  void set_key(std::string key) {
    state.config->update([&](config::Config& c) { c.libre_key = std::move(key); });
  }
  json::Value last_body() { return *json::parse(server.requests().back().body); }

  test_support::TempDir dir{"support-commands"};
  ScriptedServer server;
  app::AppState state;
  app::SupportPorts ports;
  shell::Runtime runtime{1, 2};
  std::unique_ptr<shell::Dispatcher> d;
};

TEST_F(SupportCommands, TheSignInComesFirstThenTheMessageNeedsThreeCharacters) {
  struct Case {
    std::string key, message, error;  // no error: sent
  } cases[] = {
      {kKey, "  ab  ", std::string(tesmir::kWriteYourMessage)},         // two characters within spaces
      {kKey, "\xF0\x9F\x98\x80\xF0\x9F\x98\x80", std::string(tesmir::kWriteYourMessage)},  // two emoji, 8 bytes
      {kKey, "", std::string(tesmir::kWriteYourMessage)},
      {kKey, "\xD8\xB3\xD9\x84\xD8\xA7", ""},                              // three Persian letters
      {" \n", "a", std::string(tesmir::kSignInFirst)},                   // signed out beats a short message
      {"", "a long enough message", std::string(tesmir::kSignInFirst)},
  };
  std::size_t sent = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    set_key(c.key);
    const std::string args = json::to_string(json::Value(json::Object{{"message", json::Value(c.message)}}));
    const auto r = call("tesmir_support_send", args);
    if (c.error.empty()) {
      ASSERT_TRUE(r.ok) << r.text;
      EXPECT_EQ(r.text, "null");
      ++sent;
    } else {
      EXPECT_FALSE(r.ok);
      EXPECT_EQ(r.text, c.error);
    }
    EXPECT_EQ(server.request_count(), sent);
  }
}

TEST_F(SupportCommands, TheSentMessageCarriesTheStoredKeyTheTrimmedMessageTheTextAndTheDiagnostics) {
  set_key(" " + kKey + "\n");
  const auto r = call("tesmir_support_send", R"({"message":"  the overlay is gone  "})");
  ASSERT_TRUE(r.ok) << r.text;
  const json::Value body = last_body();
  EXPECT_EQ(body.find("key")->str(), " " + kKey + "\n");
  EXPECT_EQ(body.find("message")->str(), "the overlay is gone");
  EXPECT_EQ(body.find("kind")->str(), "support");
  EXPECT_EQ(body.find("device")->str(), "Linux x86_64");
  EXPECT_EQ(body.find("v")->str(), "0.2.16");
  EXPECT_EQ(body.find("text")->str(), "Tesmir PC support message\n== app\n10:00:00 started");
  EXPECT_EQ(json::to_string(*body.find("diag")), json::to_string(app::support_diag(state, ports)));

  // A refusal's text names the status only.
  server.reply({.status = 503});
  const auto refused = call("tesmir_support_send", R"({"message":"again please"})");
  EXPECT_EQ(refused.text, "پیام فرستاده نشد (کد 503)؛ دوباره امتحان کنید.");
  EXPECT_EQ(capture::log_ring().text().find(kMarker), std::string::npos);
}

TEST_F(SupportCommands, ArgumentsOfTheWrongTypeGetTheFramesErrorAndANegativeIdIsAnId) {
  struct Case {
    const char* command;
    const char* args;
  } refused[] = {
      {"tesmir_reply_seen", R"({"id":1.5})"},
      {"tesmir_reply_seen", R"({"id":"1"})"},
      {"tesmir_reply_seen", R"({})"},
      {"tesmir_support_send", R"({})"},
      {"tesmir_support_send", R"({"message":5})"},
      {"tesmir_poll", R"({"vote":5})"},
  };
  for (const Case& c : refused) {
    const auto r = call(c.command, c.args);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.text.starts_with("invalid args `")) << c.command << " " << c.args << ": " << r.text;
  }
  EXPECT_EQ(server.request_count(), 0u);

  const auto r = call("tesmir_reply_seen", R"({"id":-9007199254740993})");
  EXPECT_EQ(r.text, "null");
  EXPECT_EQ(server.requests().back().body, R"({"id":-9007199254740993,"key":")" + kKey + R"("})");
}

// A build without the service (its base a placeholder, or none) says so, signed in or out, before the sign-in
// check could send a user of that build to an account it cannot have; nothing is sent.
TEST_F(SupportCommands, ABuildWithoutTheServiceSaysSoBeforeAskingForTheSignIn) {
  const std::function<std::string()> bases[] = {[] { return std::string("https://tesmir.invalid"); }, nullptr};
  for (const auto& base : bases) {
    ports.service.base = base;
    d.reset();
    for (const std::string& key : {std::string(), kKey}) {
      set_key(key);
      EXPECT_EQ(call("tesmir_support_send", R"({"message":"the overlay is gone"})").text, tesmir::kNoSupportService);
      EXPECT_EQ(call("tesmir_support_history").text, tesmir::kNoSupportService);
      EXPECT_EQ(call("tesmir_poll", R"({"vote":"a1"})").text, tesmir::kNoPollService);
    }
  }
  EXPECT_EQ(server.request_count(), 0u);
}

TEST_F(SupportCommands, SignedOutRepliesAreEmptyHistoryAndPollRefusedAndTheSeenMarkStillSent) {
  set_key("  ");
  EXPECT_EQ(call("tesmir_support_replies").text, R"({"replies":[]})");
  EXPECT_EQ(call("tesmir_support_history").text, tesmir::kSignInFirst);
  EXPECT_EQ(call("tesmir_poll", R"({"vote":"a1"})").text, tesmir::kSignInFirst);
  EXPECT_EQ(server.request_count(), 0u);

  EXPECT_EQ(call("tesmir_reply_seen", R"({"id":4})").text, "null");
  set_key("");
  EXPECT_EQ(call("tesmir_reply_seen", R"({"id":5})").text, "null");
  ASSERT_EQ(server.request_count(), 2u);
  EXPECT_EQ(server.requests()[0].body, R"({"id":4,"key":"  "})");  // the key as stored
  EXPECT_EQ(server.requests()[1].body, R"({"id":5,"key":""})");

  // No service at all: still null.
  std::string gone;
  {
    ScriptedServer closed;
    gone = closed.origin();
  }
  ports.service.base = [gone] { return gone; };
  d.reset();
  EXPECT_EQ(call("tesmir_reply_seen", R"({"id":4})").text, "null");
}

// The mark's request may fail unseen, but a task that fails (here the service address can't be had) answers with the
// frame's task-failure text, like every other command.
TEST_F(SupportCommands, AFailedSeenMarkTaskIsAnError) {
  ports.service.base = []() -> std::string { throw std::runtime_error("no base"); };
  const auto r = call("tesmir_reply_seen", R"({"id":4})");
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.text.starts_with("task ")) << r.text;
  EXPECT_TRUE(r.text.ends_with(R"( panicked with message "no base")")) << r.text;
  EXPECT_EQ(server.request_count(), 0u);
}

TEST_F(SupportCommands, ThePollVotesOnlyWithAVoteAndPassesTheAnswersOn) {
  server.reply({.body = R"({"q":"best?","total":3})"});
  struct Case {
    const char* args;
    bool vote;
  } cases[] = {{R"({"vote":"b2"})", true}, {R"({"vote":null})", false}, {R"({})", false}, {R"({"vote":"b 2"})", false}};
  for (const Case& c : cases) {
    const auto r = call("tesmir_poll", c.args);
    EXPECT_EQ(r.text, R"({"q":"best?","total":3})");
    EXPECT_EQ(server.requests().back().query.ends_with("&vote=b2"), c.vote) << c.args;
  }
  server.reply({.status = 404, .body = R"({"error":"gone"})"});
  EXPECT_EQ(call("tesmir_support_replies").text, R"({"error":"gone"})");
  EXPECT_EQ(call("tesmir_support_history").text, "تاریخچه نیامد (کد 404)؛ دوباره امتحان کنید.");
}

TEST_F(SupportCommands, EveryCommandRefusesAnOverlayWindowAndSendsNothing) {
  for (const char* command : {"tesmir_support_send", "tesmir_support_replies", "tesmir_support_history",
                              "tesmir_reply_seen", "tesmir_poll"}) {
    const auto r = call(command, R"({"message":"hello there","id":1,"vote":"a"})", "ov-a");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.text, "not allowed in this window") << command;
  }
  EXPECT_EQ(server.request_count(), 0u);
}

TEST_F(SupportCommands, TheDiagnosticObjectMatchesItsGoldenFile) {
  state.config->update([](config::Config& c) {
    c.profile = "gta6";
    c.window_title = "screen:\\\\.\\DISPLAY1";
    config::Area a;
    a.id = "sub";
    a.enabled = true;
    a.x = 0.125;
    a.y = 0.75;
    a.w = 0.5;
    a.h = 0.1;
    a.needs_box = true;
    config::Area b = a;
    b.id = "chat";
    b.enabled = false;
    b.needs_box = false;
    c.areas = {a, b};
    c.overlays_enabled = false;
    c.overlay_window = "Game";
    c.source_crop = config::CropRect{0.0, 0.0, 1.0, 0.5};
    c.ps5_resolution = 1080;
    c.stream_fps = 60;
  });
  const auto& shared = state.capture->shared;
  shared->area_readings.set({{"sub", json::Value(json::Object{{"at", json::Value(12)}, {"read", json::Value("Go")}})}});
  shared->on_screen.set({{"sub", json::Value(json::Object{{"ar", json::Value("برو")}, {"en", json::Value("Go")}})}});
  shared->screen_layout.set(json::Value(json::Object{{"id", json::Value("pause")}, {"rows", json::Value::array()}}));
  state.capture->status.set("capturing Game");

  const auto golden = json::parse(test_support::read_file(fs::path(QV_TEST_DATA_DIR) / "support_diag.json"));
  ASSERT_TRUE(golden);
  EXPECT_EQ(json::to_string(app::support_diag(state, ports)), json::to_string(*golden));

  // Without a screen value, or with one that has no id, "page" is null; no timing figure yet: "perf" null.
  for (const std::optional<json::Value>& screen : {std::optional<json::Value>(), std::optional<json::Value>(json::Value::object())}) {
    shared->screen_layout.set(screen);
    const json::Value diag = app::support_diag(state, ports);
    EXPECT_TRUE(diag.find("page")->is_null());
    EXPECT_TRUE(diag.find("perf")->is_null());
  }
  EXPECT_EQ(json::to_string(app::support_payload({})), "[]");
}

TEST_F(SupportCommands, TheSupportTextHasEachSectionOnlyWhenItsSourceCanBeRead) {
  const std::string head = "Tesmir PC support message\n== app\n10:00:00 started";
  EXPECT_EQ(app::support_message_text(ports), head);

  // A client log of 100,000 bytes: its last 40,000 from the first line break in them, masked.
  std::string client;
  while (client.size() < 100'000) client += "frame " + std::to_string(client.size()) + " rp-key=" + kKey + "\n";
  client.resize(100'000);
  ports.client_session_log = [client] { return client; };
  const std::string with_client = app::support_message_text(ports);
  const std::string client_head = head + "\n== tesmir-rovend, the last session\n";
  ASSERT_TRUE(with_client.starts_with(client_head));
  const std::string last = client.substr(client.size() - 40'000);
  const std::string kept = last.substr(last.find('\n') + 1);
  EXPECT_EQ(with_client.substr(client_head.size()), tesmir::redact_log(kept));
  EXPECT_EQ(with_client.find(kMarker), std::string::npos);

  // panics.log: read with invalid UTF-8 replaced, and masked too.
  ports.client_session_log = [] { return std::optional<std::string>(); };
  test_support::write_file(dir.path / "panics.log", "panicked at auth token=" + kKey + "\n\xFF\n");
  EXPECT_EQ(app::support_message_text(ports), head + "\n== panics\npanicked at auth token=tsk_M***\n\xEF\xBF\xBD\n");
}

TEST_F(SupportCommands, TheKeyShowsOnlyInTheQueriesAndBodiesThatCarryIt) {
  const std::string log_before = capture::log_ring().text();
  std::string closed;
  {
    ScriptedServer gone;
    closed = gone.origin();
  }
  struct Answer {
    const char* what;
    test_support::Reply reply;
    bool reachable;
  } answers[] = {{"a refusal", {.status = 500, .body = "no"}, true},
                 {"a body that is not JSON", {.body = "<html>"}, true},
                 {"no service", {}, false}};
  const char* calls[][2] = {{"tesmir_support_send", R"({"message":"it broke again"})"},
                            {"tesmir_support_replies", "{}"},
                            {"tesmir_support_history", "{}"},
                            {"tesmir_reply_seen", R"({"id":3})"},
                            {"tesmir_poll", R"({"vote":"a1"})"}};
  for (const Answer& a : answers) {
    SCOPED_TRACE(a.what);
    server.reply(a.reply);
    if (!a.reachable) ports.service.base = [closed] { return closed; };
    d.reset();
    for (const auto& c : calls) EXPECT_EQ(call(c[0], c[1]).text.find(kMarker), std::string::npos) << c[0];
  }
  const std::string log = capture::log_ring().text();
  EXPECT_EQ(log.substr(std::min(log_before.size(), log.size())).find(kMarker), std::string::npos);

  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), 10u);  // five calls for each of the two answers that came
  for (const auto& r : seen) {
    SCOPED_TRACE(r.target);
    const bool in_query = r.path == "/replies" || r.path == "/poll";
    EXPECT_EQ(r.query.find(kMarker) != std::string::npos, in_query);
    EXPECT_EQ(r.body.find(kMarker) != std::string::npos, !in_query);
    for (const auto& [name, value] : r.headers) EXPECT_EQ(value.find(kMarker), std::string::npos) << name;
  }
}

}  // namespace

// The Xbox state over xbox.json in a folder of the test's own: what a file gives, what each change writes back and
// which changes send "xbox", the code's deadline in the view, and the stream status texts.
#include <gtest/gtest.h>

#include <filesystem>

#include "json/writer.h"
#include "xbox_fixture.h"

namespace {

using namespace std::chrono_literals;
using xbox_native::Console;
using xbox_test::Env;

constexpr const char* kDefaultView =
    R"({"code":null,"console":null,"controllers":true,"error":"","gamertag":"","signed_in":false,"sound":true,"volume":100})";

TEST(XboxState, WhatTheFileGives) {
  struct Case {
    const char* name;
    const char* file;  // null: no file
    const char* view;
    std::uint32_t stream_volume;
  };
  const Case cases[] = {
      {"none", nullptr, kDefaultView, 100},
      {"refresh_only", R"({"refresh":"x"})",
       R"({"code":null,"console":null,"controllers":true,"error":"","gamertag":"","signed_in":true,"sound":true,"volume":100})",
       100},
      {"repeated_key", R"({"refresh":"x","gamertag":"a","gamertag":"b"})", kDefaultView, 100},
      {"loud", R"({"volume":250,"sound_off":true,"controllers_off":true,"console":{"id":"F1","name":"Den","kind":"X"}})",
       R"({"code":null,"console":{"id":"F1","kind":"X","name":"Den"},"controllers":false,"error":"","gamertag":"",)"
       R"("signed_in":false,"sound":false,"volume":250})",
       100},
  };
  for (const Case& c : cases) {
    Env env(std::string("file_") + c.name);
    if (c.file) env.write(c.file);
    auto st = env.make();
    EXPECT_EQ(json::to_string(st->status()), c.view) << c.name;
    EXPECT_EQ(st->live().volume(), c.stream_volume) << c.name;
  }
}

TEST(XboxState, ARefusedFileIsSetAsideAndTheFirstSaveReplacesIt) {
  Env env("set_aside");
  env.write(R"({"refresh":"x","refresh":"y"})");
  auto st = env.make();
  EXPECT_FALSE(std::filesystem::exists(env.dir / "xbox.json"));  // set aside before anything is written
  std::size_t kept = 0;
  for (const auto& e : std::filesystem::directory_iterator(env.dir)) {
    kept += e.path().filename().string().starts_with("xbox") ? 1 : 0;
  }
  EXPECT_EQ(kept, 1u);
  st->set_controllers(false);
  EXPECT_EQ(env.file(), (xbox_native::XboxSettings{.controllers_off = true}));
}

TEST(XboxState, ChangesReachTheFileAndTheEvents) {
  Env env("changes");
  env.write(R"({"refresh":"old","gamertag":"Tag","resolution":720})");
  auto st = env.make();
  const auto events = [&] { return env.recorder->event_count(); };

  st->set_sound(true, 250);
  EXPECT_EQ(env.file().volume, std::optional<std::uint32_t>(100));
  EXPECT_EQ(st->live().volume(), 100u);
  st->set_sound(false, 40);  // sound off keeps the volume
  st->set_controllers(false);
  EXPECT_EQ(events(), 0u);
  EXPECT_FALSE(st->live().sound_on);
  EXPECT_FALSE(st->live().controllers_on);
  EXPECT_EQ(env.file(), (xbox_native::XboxSettings{.refresh = "old", .gamertag = "Tag", .resolution = 720,
                                                    .sound_off = true, .volume = 40, .controllers_off = true}));

  st->set_error("boom");
  const std::size_t before = events();
  st->forget_console();  // keeps the error
  EXPECT_EQ(events(), before + 1);
  EXPECT_EQ(st->last_error(), "boom");
  EXPECT_TRUE(st->source_restart().exchange(false));
  st->choose_console({"F1", "Den", "XboxSeriesX"});  // clears it
  EXPECT_EQ(events(), before + 2);
  EXPECT_EQ(st->last_error(), "");
  EXPECT_TRUE(st->source_restart().exchange(false));
  EXPECT_EQ(env.file().console, std::optional<Console>(Console{"F1", "Den", "XboxSeriesX"}));

  st->sign_out();  // the cancel's event and the sign-out's own
  EXPECT_EQ(events(), before + 4);
  EXPECT_TRUE(st->source_restart().exchange(false));
  EXPECT_EQ(env.file(), (xbox_native::XboxSettings{.resolution = 720, .sound_off = true, .volume = 40,
                                                    .controllers_off = true}));
  EXPECT_EQ(st->api(), nullptr);

  // A second fill changes nothing.
  env.write(R"({"refresh":"other"})");
  EXPECT_FALSE(st->init(env.dir, env.ports(), env.ctx));
  EXPECT_EQ(st->settings().refresh, "");
}

TEST(XboxState, TheRefreshTokenIsSealedAndEveryRotationKept) {
  Env env("sealed");
  env.write(std::string(R"({"refresh":")") + test_support::kRefreshMarker + R"("})");  // plain, from an old run
  auto st = env.make();
  auto api = st->api();
  ASSERT_NE(api, nullptr);
  EXPECT_EQ(st->api(), api);  // made once
  EXPECT_EQ(api->token().refresh_token, test_support::kRefreshMarker);
  st->set_controllers(true);
  EXPECT_EQ(env.file_text().find(test_support::kRefreshMarker), std::string::npos);
  EXPECT_EQ(env.file().refresh, test_support::kRefreshMarker);
  st->remember_refresh_token("RT-rotated-1");
  st->remember_refresh_token("RT-rotated-2");
  EXPECT_EQ(env.file().refresh, "RT-rotated-2");
  EXPECT_EQ(env.recorder->event_count(), 0u);
  EXPECT_EQ(json::to_string(st->status()).find("RT-"), std::string::npos);
}

// A token refresh still running on a handle of an earlier sign-in (the presence thread, a stream's teardown) ends
// after that sign-in was replaced: its rotated token is not written back, so a sign-out stays a sign-out.
TEST(XboxState, ARotationOnAReplacedHandleIsNotKept) {
  Env env("replaced_handle");
  env.write(std::string(R"({"refresh":")") + test_support::kRefreshMarker + R"("})");
  env.fake.script("POST /account/token", {{.body = R"({"access_token":"AT","refresh_token":"RT-late","expires_in":0})"}});
  auto st = env.make();

  // A sign-out, then the earlier handle's grant ends.
  auto before_sign_out = st->api();
  ASSERT_NE(before_sign_out, nullptr);
  st->sign_out();
  ASSERT_TRUE(xbox::auth::refresh_access_token(*before_sign_out).ok());
  EXPECT_EQ(st->settings().refresh, "");
  EXPECT_EQ(env.file().refresh, "");
  EXPECT_FALSE(st->status().find("signed_in")->get_bool());
  EXPECT_EQ(st->api(), nullptr) << "nobody signed in again";

  // A new sign-in replaces a signed-in handle: the old one's grant leaves the new token in place.
  st->remember_refresh_token("RT-first");
  auto first = st->api();
  ASSERT_NE(first, nullptr);
  auto second = st->handle_from_token(xbox::auth::Token{.refresh_token = "RT-second"});
  ASSERT_TRUE(st->complete(st->next_sign_in(), second, "RT-second", "Tag"));
  ASSERT_TRUE(xbox::auth::refresh_access_token(*first).ok());
  EXPECT_EQ(env.file().refresh, "RT-second");
  EXPECT_EQ(st->api(), second);

  // The installed handle's own rotation is kept.
  ASSERT_TRUE(xbox::auth::refresh_access_token(*second).ok());
  EXPECT_EQ(env.file().refresh, "RT-late");
  EXPECT_EQ(st->settings().refresh, "RT-late");
}

TEST(XboxState, TheCodeLeavesTheViewAtItsDeadline) {
  Env env("deadline");
  auto st = env.make();
  const std::uint64_t g = st->next_sign_in();
  ASSERT_TRUE(st->store_progress(g, {"ABCD-1234", "https://login.account.test/link", env.clock->now() + 90s}));
  const auto code = [&] { return json::to_string(*st->status().find("code")); };
  EXPECT_EQ(code(), R"({"code":"ABCD-1234","seconds":90,"uri":"https://login.account.test/link"})");
  env.clock->advance(89s + 500ms);
  EXPECT_EQ(code(), R"({"code":"ABCD-1234","seconds":0,"uri":"https://login.account.test/link"})");
  env.clock->advance(500ms);
  EXPECT_EQ(code(), "null");
  EXPECT_TRUE(st->progress().has_value());
  // A superseded generation stores nothing.
  st->cancel_sign_in();
  EXPECT_FALSE(st->progress().has_value());
  EXPECT_FALSE(st->store_progress(g, {"OLD", "", env.clock->now() + 90s}));
  EXPECT_FALSE(st->progress().has_value());
}

TEST(XboxState, StatusTexts) {
  using K = xbox::transport::XboxStreamStatus::Kind;
  const std::pair<xbox::transport::XboxStreamStatus, const char*> cases[] = {
      {{K::Starting, ""}, "Starting the stream from Den \u2026"},
      {{K::Waking, ""}, "Waking Den \u2026"},
      {{K::WaitingForConsole, ""}, "Waiting for Den to get ready \u2026"},
      {{K::Connecting, ""}, "Connecting to Den \u2026"},
      {{K::Playing, ""}, "Playing on Den (2 controller(s))"},
      {{K::Ended, "The stream ended."}, "The stream ended."},
      {{K::Failed, "network: down"}, "network: down"},
  };
  for (const auto& [status, text] : cases) EXPECT_EQ(xbox_native::status_text(status, "Den", 2), text);
}

}  // namespace

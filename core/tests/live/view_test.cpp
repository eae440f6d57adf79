/*
 * Checks the JSON that live::build_view makes from the guarded settings, the engine's shared slots
 * and a run stamp. Tests change settings or slots, build a new view and compare either its whole
 * serialized text or single keys. Settings, slots and clock belong to the fixture, which gtest
 * creates anew for each test, so nothing carries over between them.
 */
#include "live/view.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "config/records.h"
#include "json/writer.h"
#include "support/test_clock.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;

struct ViewFixture : ::testing::Test {
  capture::Guarded<config::Config> settings;
  capture::EngineShared shared;
  test_support::TestClock clock{test_support::TestClock::kStart, Clock::time_point(1'700'000'000'123ms)};
  // Must stay declared after clock: members are initialized in declaration order, and the stamp is
  // made from it. The wall time of 1'700'000'000'123 ms is the number expected later under
  // "build".
  live::RunStamp stamp{clock.clock()};

  void edit(auto f) { settings.update([&](config::Config& c) { f(c); }); }
  json::Value view() { return live::build_view(settings, shared, stamp); }
};

TEST_F(ViewFixture, BeforeTheEngineWroteAnythingIsCompactSortedAndNull) {
  edit([](config::Config& c) {
    c.areas.clear();
    c.area_fx.clear();
    c.fx_defaults.clear();
    c.target_lang = "fa";
    c.overlays_enabled = true;
  });
  config::Config c = settings.get();
  // Comparing text pins the key order and the absence of spaces. Slots nobody has set differ by
  // kind: shown and covers give {}, the others null.
  std::string expected = std::string(R"({"area_fx":{},"areas":[],"build":1700000000123,"buttons":null,"covers":{},)") +
                         R"("help":null,"lang":"fa","legacy_page":true,"overlays":true,"phone":null,"profile_opts":)" +
                         json::to_string(config::profile_opts_to_value(c.profile_opts)) +
                         R"(,"reason":null,"screen":null,"shown":{},"style":)" +
                         json::to_string(config::style_to_value(c.style)) + "}";
  EXPECT_EQ(json::to_string(view()), expected);
}

TEST_F(ViewFixture, AreaEffectsResolveFromEntriesAndDefaults) {
  config::Area sub;
  sub.id = "subtitles";
  edit([&](config::Config& c) {
    c.areas = {sub};
    c.area_fx.clear();
    c.fx_defaults.clear();
    // 5000 comes back as fade_ms 2000, so a long default is cut, while the 300 below passes
    // unchanged.
    c.fx_defaults["only_default"] = config::FxDefaults{5000};
    c.fx_defaults["subtitles"] = config::FxDefaults{300};
    config::AreaFx own;
    own.cover_min = false;
    own.ride = true;
    c.area_fx["subtitles"] = own;  // no fade_ms of its own
    // A default without a value still yields an entry, with fade_ms 0 instead of null.
    c.fx_defaults["bare"] = config::FxDefaults{};
  });
  json::Value fx = view()["area_fx"];
  struct Case {
    const char* id;
    const char* json;
  };
  const Case cases[] = {
      {"only_default",
       R"({"accent":null,"cover_early":true,"cover_min":true,"fade_ms":2000,"reviewed_only":null,"ride":null,"stack_up":null})"},
      {"subtitles",
       R"({"accent":null,"cover_early":true,"cover_min":false,"fade_ms":300,"reviewed_only":null,"ride":true,"stack_up":null})"},
      {"bare",
       R"({"accent":null,"cover_early":true,"cover_min":true,"fade_ms":0,"reviewed_only":null,"ride":null,"stack_up":null})"},
  };
  // The ids are the union of both maps: "subtitles" stands in each of them but counts once.
  EXPECT_EQ(fx.obj().size(), 3u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(json::to_string(fx[c.id]), c.json);
  }
}

TEST_F(ViewFixture, CopiesTheEngineSlots) {
  shared.shown.set({{"subtitles", json::Object{{"text", "hi"}}}});
  shared.covers.set({{"help", json::Object{{"x", 1}}}});
  shared.phone.set(json::Value(json::Array{1}));
  shared.help.set(json::Value("h"));
  shared.buttons.set(json::Value(false));
  shared.screen_layout.set(json::Value(json::Object{{"kind", "map"}}));
  shared.screen_reason.set(json::Array{json::Value(json::Array{"why", nullptr})});
  edit([](config::Config& c) { c.overlays_enabled = false; });
  json::Value v = view();
  EXPECT_EQ(json::to_string(v["shown"]), R"({"subtitles":{"text":"hi"}})");
  EXPECT_EQ(json::to_string(v["covers"]), R"({"help":{"x":1}})");
  EXPECT_EQ(json::to_string(v["phone"]), "[1]");
  EXPECT_EQ(v["help"], json::Value("h"));
  EXPECT_EQ(v["buttons"], json::Value(false));
  EXPECT_EQ(json::to_string(v["screen"]), R"({"kind":"map"})");
  EXPECT_EQ(json::to_string(v["reason"]), R"([["why",null]])");
  EXPECT_EQ(v["overlays"], json::Value(false));
}

TEST_F(ViewFixture, BuildStaysWhenTheClockMoves) {
  std::uint64_t first = *view()["build"].as_u64();
  clock.advance(1h);
  EXPECT_EQ(*view()["build"].as_u64(), first);
  clock.set_wall(Clock::time_point(-5s));
  // A stamp keeps its value once made, so seeing the new wall time takes a second one. Five
  // seconds before the epoch gives 0 instead of wrapping round to a huge unsigned number.
  live::RunStamp early{clock.clock()};
  EXPECT_EQ(early.value(), 0u);  // a clock before 1970
}

}  // namespace

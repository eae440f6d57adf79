/*
 * Checks how covers and the screen are published: the shared state and the events sent to the sink
 * must agree. Covers go through emit_cover, which sends an event only when an area's cover really
 * changes, first on one thread and then with two threads competing. clear_screen is the opposite
 * case: it sends its event even when nothing was shown. Taking the sink's events also empties it,
 * so each check sees only what happened since the previous take.
 */
#include <gtest/gtest.h>

#include <thread>

#include "base/thread_annotations.h"
#include "engine/covers.h"
#include "json/reader.h"
#include "support.h"

namespace {

json::Value parse(const char* text) { return json::parse(text).value(); }

// The expected payload of a cover event. A removed cover is still sent, with JSON null under
// "cover", so a listener learns that it went.
json::Value cover_event(const std::string& area, json::Value cover) {
  json::Value v = json::Value::object();
  v["area"] = area;
  v["cover"] = std::move(cover);
  return v;
}

TEST(Covers, EmitOnlyChanges) {
  engine_test::RecordingSink sink;
  capture::EngineShared shared;
  // The area has no cover yet, so removing it changes nothing and sends nothing.
  engine::emit_cover(sink, shared, "subtitles", std::nullopt);
  EXPECT_TRUE(sink.take().empty());

  const json::Value a = parse(R"({"seq":3,"text_box":[0.1,0.2,0.3,0.4],"game_box":null,"line_h":0.05,"at":7})");
  engine::emit_cover(sink, shared, "subtitles", a);
  auto events = sink.take();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].first, "cover");
  EXPECT_EQ(events[0].second, cover_event("subtitles", a));

  // The same cover written with its keys in another order changes nothing.
  engine::emit_cover(sink, shared, "subtitles",
                     parse(R"({"at":7,"line_h":0.05,"game_box":null,"text_box":[0.1,0.2,0.3,0.4],"seq":3})"));
  EXPECT_TRUE(sink.take().empty());

  // Only the second text_box number differs, 0.2 against 0.25, while seq stays 3: the whole cover
  // is compared, not just its seq.
  const json::Value moved = parse(R"({"seq":3,"text_box":[0.1,0.25,0.3,0.4],"game_box":null,"line_h":0.05,"at":7})");
  engine::emit_cover(sink, shared, "subtitles", moved);
  EXPECT_EQ(sink.take(), (decltype(sink.events){{"cover", cover_event("subtitles", moved)}}));
  EXPECT_EQ(shared.covers.get().at("subtitles"), moved);

  engine::emit_cover(sink, shared, "subtitles", std::nullopt);
  EXPECT_EQ(sink.take(), (decltype(sink.events){{"cover", cover_event("subtitles", nullptr)}}));
  EXPECT_TRUE(shared.covers.get().empty());
}

// Two threads set and clear the covers of the same areas: each area's last event equals the map.
TEST(Covers, LastEventOfEachAreaEqualsTheMap) {
  engine_test::RecordingSink sink;
  capture::EngineShared shared;
  const std::vector<std::string> areas = {"subtitles", "instructions", "help"};
  auto run = [&](int who) {
    for (int i = 0; i < 3000; ++i) {
      const std::string& area = areas[static_cast<std::size_t>(i + who) % areas.size()];
      if ((i + who) % 3 == 0) {
        engine::emit_cover(sink, shared, area, std::nullopt);
      } else {
        json::Value cover = json::Value::object();
        // Within one thread an area comes round every third i, so its seq differs each time: i =
        // 1, 4, 7 gives 1, 4, 0. "by" keeps the two threads' covers distinct when their seq is
        // equal.
        cover["seq"] = json::Value::u64(static_cast<std::uint64_t>(i % 7));
        cover["by"] = who;
        engine::emit_cover(sink, shared, area, cover);
      }
    }
  };
  std::thread a(run, 0);
  std::thread b(run, 1);
  a.join();
  b.join();
  std::map<std::string, json::Value> last;
  // Later events overwrite earlier ones, leaving the final payload of each area.
  for (const auto& [name, payload] : sink.take()) last[*payload["area"].as_string()] = payload["cover"];
  const auto covers = shared.covers.get();
  for (const std::string& area : areas) {
    SCOPED_TRACE(area);
    auto it = covers.find(area);
    // Null stands for absence on both sides: an area whose last event was a removal has no entry
    // in the map.
    EXPECT_EQ(last.count(area) ? last[area] : json::Value(), it == covers.end() ? json::Value() : it->second);
  }
}

TEST(ScreenClear, ClearsEvenWhenNothingIsShown) {
  engine_test::RecordingSink sink;
  capture::EngineShared shared;
  engine::LatestJobs latest;
  {
    base::MutexLock lock(latest.m);
    latest.numbers = {{"__screen_reason", 4}, {"subtitles", 5}};
  }
  std::optional<screens::ScreenLayout> kept;
  engine::clear_screen(sink, shared, latest, kept);
  EXPECT_EQ(sink.take(), (decltype(sink.events){{"screen", nullptr}}));
  EXPECT_EQ(shared.screen_reason.get(), json::Value::array());
  {
    base::MutexLock lock(latest.m);
    // Only the "__screen_reason" number is dropped; the one for subtitles must survive.
    EXPECT_EQ(latest.numbers, (std::map<std::string, std::uint64_t, std::less<>>{{"subtitles", 5}}));
  }

  // Second round with every piece of screen state filled, so each check below proves a real reset.
  kept.emplace();
  shared.screen_shown = true;
  shared.screen_layout.set(parse(R"({"menu":[]})"));
  shared.private_rects.set({{0.1, 0.1, 0.2, 0.2}});
  shared.screen_reason.set(parse(R"([["سبب",null]])"));
  engine::clear_screen(sink, shared, latest, kept);
  EXPECT_FALSE(kept);
  EXPECT_FALSE(shared.screen_shown);
  EXPECT_FALSE(shared.screen_layout.get());
  EXPECT_TRUE(shared.private_rects.get().empty());
  EXPECT_EQ(shared.screen_reason.get(), json::Value::array());
  // One event covers the whole clear, however many fields were reset.
  EXPECT_EQ(sink.take().size(), 1u);
}

}  // namespace

/*
 * Pushes lines one at a time and compares the ring and the id counter after them. The first test
 * runs a table of segment lists through one LiveLines, so ids carry on from case to case. The
 * second checks replacement, the off switch and the size limit in sequence, and its expected ids
 * depend on every earlier push.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/reader.h"
#include "live/push_line.h"
#include "memory/segments.h"
#include "shared/engine_shared.h"

namespace {

using memory::Segment;
using Segs = std::vector<Segment>;

std::vector<json::Value> ring(capture::LiveLines& live) {
  const auto r = live.ring.get();
  return {r.begin(), r.end()};
}

TEST(LiveLines, RecordsAndSkips) {
  capture::LiveLines live;
  struct Case {
    const char* name;
    Segs segs;
    const char* text;  // nullptr: nothing is recorded
  };
  // Names double as areas and must stay distinct: at is 5 throughout, so a repeated name would
  // replace a record instead of adding one.
  const std::vector<Case> cases = {
      {"empty", {}, nullptr},
      {"white space only", {{" \n", std::nullopt}, {"\u3000", std::nullopt}}, nullptr},
      {"one icon", {{"", "icon:cross"}}, "\U0001F3AE"},
      {"tag icon without colon", {{"x", "icon"}}, "x"},
      {"blanks around a word", {{"  مرحبا \n", std::nullopt}}, "مرحبا"},
  };
  std::uint64_t id = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = live.ring.get().size();
    live::push_line(live, c.name, "en", {{"en", std::nullopt}}, c.segs, 5);
    const auto r = ring(live);
    if (!c.text) {
      EXPECT_EQ(r.size(), before);
      // A skipped line must not use up an id either.
      EXPECT_EQ(live.seq.load(), id);
      continue;
    }
    ASSERT_EQ(r.size(), before + 1);
    const json::Value& rec = r.back();
    EXPECT_EQ(rec["id"], json::Value::u64(++id));
    EXPECT_EQ(rec["text"], json::Value(c.text));
    // Only text is trimmed; the segments keep their blanks and line breaks as pushed.
    EXPECT_EQ(rec["segs"], live::segments_json(c.segs));
    EXPECT_EQ(rec["en_segs"], json::parse(R"([["en",null]])").value());
    EXPECT_EQ(rec["at"], json::Value::u64(5));
    EXPECT_EQ(rec["area"], json::Value(c.name));
  }
}

TEST(LiveLines, ReplacesTheSameAreaAndTimeAndKeeps200) {
  capture::LiveLines live;
  const Segs hi = {{"hi", std::nullopt}};
  live::push_line(live, "a", "x", {}, hi, 5);
  live::push_line(live, "b", "x", {}, hi, 5);
  live::push_line(live, "a", "x", {}, hi, 6);
  // Same area and time as the first push: record 1 goes and the new one is appended with id 4,
  // leaving b/5, a/6, a/5.
  live::push_line(live, "a", "y", {}, hi, 5);
  auto r = ring(live);
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0]["area"], json::Value("b"));
  EXPECT_EQ(r[1]["at"], json::Value::u64(6));
  EXPECT_EQ(r[2]["en"], json::Value("y"));
  EXPECT_EQ(r[2]["id"], json::Value::u64(4));

  live.off = true;
  for (int i = 0; i < 10; ++i) live::push_line(live, "c", "x", {}, hi, 1);
  EXPECT_EQ(ring(live).size(), 3u);
  EXPECT_EQ(live.seq.load(), 4u);
  live.off = false;

  // Ids run from 5 to 205. With the 3 records already there, 204 would be held, so the oldest four
  // go: those three and area0.
  for (int i = 0; i < 201; ++i) live::push_line(live, "area" + std::to_string(i), "x", {}, hi, 1);
  r = ring(live);
  ASSERT_EQ(r.size(), 200u);
  EXPECT_EQ(r.front()["area"], json::Value("area1"));
  EXPECT_EQ(r.back()["id"], json::Value::u64(205));
}

}  // namespace

/*
 * Fixes the JSON form of a line event. Four builders fill events with different mixes of fields;
 * the golden test writes each one, compares the text character by character, then parses the
 * golden text and compares the result with the written value. A second test covers the two keys
 * that are left out when unset. Keys come out in alphabetical order, so a new field lands in the
 * middle of the golden texts, not at their end.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "engine/line_event.h"
#include "json/reader.h"
#include "json/writer.h"

namespace {

using engine::LineEvent;
using memory::Segment;

// JSON has no form for NaN or infinity, so the writer has to put something else in their place:
// null.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The full case: both boxes, slots and a run. An icon segment has empty text and is kept for its
// tag alone, and the time needs more than 32 bits.
LineEvent memory_line() {
  LineEvent e;
  e.area = "subtitle";
  e.en = "Get in the car. Press X";
  e.en_segments = {{"Get in the car.", std::nullopt}, {"\n", std::nullopt}, {"Press ", std::nullopt},
                   {"", "icon:cross"}};
  e.segments = {{"اركب السيارة.", std::nullopt}, {"\n", std::nullopt}, {"اضغط ", "#ff7da7"}, {"", "icon:cross"}};
  e.stats = "memory hit · ready 12 ms after the English";
  e.line_h = 0.045;
  e.text_box = engine::BoxFraction{0.25, 0.8, 0.5, 0.0625};
  e.game_box = engine::BoxFraction{0.2, 0.75, 0.6, 0.125};
  e.cached = true;
  e.at = 1765929600123;
  e.slots = {0, 1};
  e.slot_run = 3;
  return e;
}

// An event with an error still writes its empty segments and stats. Its quotes must be escaped, a
// time of 0 is written as 0, and whole fractions keep their decimal point, as in 0.0 and 1.0.
LineEvent failed_line() {
  LineEvent e;
  e.area = "__screen_reason";
  e.en = "Mission failed";
  e.en_segments = {{"Mission failed", std::nullopt}};
  e.error = "translation failed: service answered 503: \"busy\"";
  e.line_h = 0.05;
  e.text_box = engine::BoxFraction{0.0, 0.5, 1.0, 0.1};
  e.at = 0;
  return e;
}

// A missing text box is written as null, while a missing game box has no key at all. The largest
// 64-bit time would lose its last digits if it passed through a double.
LineEvent without_boxes() {
  LineEvent e;
  e.area = "radio";
  e.en = "Hold on";
  e.en_segments = {{"Hold on", std::nullopt}};
  e.segments = {{"تمسك", std::nullopt}};
  e.stats = "translated in 340 ms";
  e.line_h = 0.0;
  e.at = std::numeric_limits<std::uint64_t>::max();
  return e;
}

LineEvent not_finite() {
  LineEvent e = without_boxes();
  e.line_h = kNaN;
  e.text_box = engine::BoxFraction{kNaN, kInf, -kInf, 0.5};
  e.game_box = engine::BoxFraction{0.1, -kInf, kNaN, kInf};
  e.at = 5;
  e.slots = {2};
  return e;
}

TEST(LineEvent, WritesTheGoldenTextAndReadsBackAsTheWrittenValue) {
  struct Case {
    const char* name;
    LineEvent event;
    std::string golden;
  };
  const Case cases[] = {
      {"memory line", memory_line(),
       R"({"area":"subtitle","at":1765929600123,"cached":true,"en":"Get in the car. Press X",)"
       R"("en_segments":[["Get in the car.",null],["\n",null],["Press ",null],["","icon:cross"]],"error":null,)"
       R"("game_box":[0.2,0.75,0.6,0.125],"line_h":0.045,)"
       R"("segments":[["اركب السيارة.",null],["\n",null],["اضغط ","#ff7da7"],["","icon:cross"]],)"
       R"("slot_run":3,"slots":[0,1],"stats":"memory hit · ready 12 ms after the English",)"
       R"("text_box":[0.25,0.8,0.5,0.0625]})"},
      {"failed line", failed_line(),
       R"({"area":"__screen_reason","at":0,"cached":false,"en":"Mission failed",)"
       R"("en_segments":[["Mission failed",null]],"error":"translation failed: service answered 503: \"busy\"",)"
       R"("line_h":0.05,"segments":[],"stats":"","text_box":[0.0,0.5,1.0,0.1]})"},
      {"no text box, no game box", without_boxes(),
       R"({"area":"radio","at":18446744073709551615,"cached":false,"en":"Hold on",)"
       R"("en_segments":[["Hold on",null]],"error":null,"line_h":0.0,"segments":[["تمسك",null]],)"
       R"("stats":"translated in 340 ms","text_box":null})"},
      {"numbers that are not finite", not_finite(),
       R"({"area":"radio","at":5,"cached":false,"en":"Hold on",)"
       R"("en_segments":[["Hold on",null]],"error":null,"game_box":[0.1,null,null,null],"line_h":null,)"
       R"("segments":[["تمسك",null]],"slots":[2],"stats":"translated in 340 ms",)"
       R"("text_box":[null,null,null,0.5]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const json::Value written = engine::write_line_event(c.event);
    EXPECT_EQ(json::to_string(written), c.golden);
    auto read = json::parse(c.golden);
    ASSERT_TRUE(read.ok()) << read.error().text();
    // The parsed text is compared with the written value and not with the event, because a null no
    // longer tells which number it replaced.
    EXPECT_EQ(*read, written);
  }
}

TEST(LineEvent, SlotsAndRunAreWrittenOnlyWhenSet) {
  struct Case {
    std::vector<std::uint32_t> slots;
    std::uint64_t run;
    bool has_slots, has_run;
  };
  // An empty slot list and a run of 0 mean unset. The four rows show that each key depends on its
  // own field and not on the other.
  const Case cases[] = {{{}, 0, false, false}, {{0, 1}, 0, true, false}, {{}, 4, false, true}, {{3}, 1, true, true}};
  for (const auto& c : cases) {
    LineEvent e = without_boxes();
    e.slots = c.slots;
    e.slot_run = c.run;
    const json::Value v = engine::write_line_event(e);
    EXPECT_EQ(v.contains("slots"), c.has_slots);
    EXPECT_EQ(v.contains("slot_run"), c.has_run);
    if (c.has_run) {
      EXPECT_EQ(v["slot_run"].as_u64(), c.run);
    }
    // the keys every event carries
    for (const char* key : {"area", "at", "cached", "en", "en_segments", "error", "line_h", "segments", "stats",
                            "text_box"}) {
      EXPECT_TRUE(v.contains(key)) << key;
    }
    // The time must stay an unsigned integer in the JSON value; without_boxes gives it the largest
    // one.
    EXPECT_TRUE(v["at"].is_u64());
  }
}

}  // namespace

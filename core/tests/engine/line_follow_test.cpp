// Following an area's line: the change pre-check (gone lines, retired lines, restored speaker names and lost words).

#include "engine/line_follow.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "support/pass_harness.h"

namespace {

using engine_test::PassHarness;
using std::chrono::milliseconds;
using Strings = std::vector<std::string>;

// Speakers as "Name: spoken part"; `spoken` may rewrite the spoken part as the speaker module could.
struct ColonSpeakers final : engine::SpeakerSeam {
  std::function<std::string(std::string)> spoken = [](std::string s) { return s; };
  std::optional<engine::LanguageTag> split_language_tag(std::string_view) const override { return std::nullopt; }
  bool is_known_name(std::string_view) const override { return false; }
  std::optional<std::string> line_text_only(std::string_view line) const override {
    const auto colon = line.find(": ");
    if (colon == std::string_view::npos) return std::nullopt;
    return spoken(std::string(line.substr(colon + 2)));
  }
};

// One area's pre-check on the harness's engine, outside a pass.
struct Precheck {
  Precheck() {
    h.start();
    speakers = std::make_shared<ColonSpeakers>();
    h.engine->setup.context->seams.speakers = speakers;
    frame.w = 1920;
    frame.h = 1080;
  }
  // Runs the pre-check at `at` (ms since the clock's start) on a reading of `text`; the log of what it sent.
  bool run(long long at, const std::string& text, bool stacked = false, Strings lines = {}) {
    read = engine::AreaRead{};
    read.area = engine_test::area("a", 0.1, 0.1, 0.5, 0.2);
    read.stacked = stacked;
    read.wait = milliseconds(500);
    read.text = text;
    read.line_texts = std::move(lines);
    read.now = h.at_ms(at);
    engine::PassRun run{*h.engine, h.state(), cfg, timing, game, frame, nullptr, read.now};
    const bool on = engine::precheck_area_line(run, read, state);
    h.drain();
    return on;
  }
  PassHarness h;
  std::shared_ptr<ColonSpeakers> speakers;
  config::Config cfg;
  config::Timing timing;
  std::string game = "gta6";
  capture::CapturedFrame frame;
  engine::AreaRead read;
  engine::AreaState state;
};

TEST(LinePrecheck, AnEmptyAreaLosesItsLineOnePassAfterTheWait) {
  struct Case {
    long long at;
    bool gone;
  };
  for (const Case& c : {Case{600, false}, Case{601, true}}) {
    Precheck p;
    p.state.sent_text = p.state.last_text = "Hold on.";
    p.state.sent_lines = p.state.last_lines = {"Hold on."};
    p.state.last_seen = p.h.at_ms(100);
    p.state.first_seen = p.h.at_ms(50);
    p.state.sent_read_time = p.h.at_ms(50);
    p.state.line_id = 7;
    p.h.engine->setup.shared->covers.set({{"a", json::Value(json::Object{})}});
    EXPECT_FALSE(p.run(c.at, ""));
    if (c.gone) {
      EXPECT_EQ(p.h.log->take(), Strings({R"(event cover {"area":"a","cover":null})", "cover gone a 100 7"}));
      EXPECT_TRUE(p.state.sent_text.empty() && p.state.last_text.empty() && p.state.sent_lines.empty());
      EXPECT_FALSE(p.state.first_seen || p.state.sent_read_time);
      EXPECT_EQ(p.state.line_id, 0u);
      EXPECT_FALSE(p.run(c.at + 100, ""));  // once
      EXPECT_TRUE(p.h.log->take().empty());
    } else {
      EXPECT_TRUE(p.h.log->take().empty());
      EXPECT_EQ(p.state.line_id, 7u);
    }
  }
  // A reading never committed is forgotten after the wait, without a clear message.
  Precheck p;
  p.state.last_text = "Hold";
  p.state.last_seen = p.h.at_ms(100);
  p.state.first_seen = p.h.at_ms(100);
  EXPECT_FALSE(p.run(601, ""));
  EXPECT_TRUE(p.state.last_text.empty());
  EXPECT_FALSE(p.state.first_seen);
  EXPECT_TRUE(p.h.log->take().empty());
}

TEST(LinePrecheck, AReplacedLineIsRetiredOnceAndNeverInAStackedArea) {
  for (bool stacked : {false, true}) {
    SCOPED_TRACE(stacked ? "stacked" : "plain");
    Precheck p;
    p.state.sent_text = p.state.last_text = "Hold on.";
    p.state.sent_seen = p.h.at_ms(100);
    p.state.line_id = 3;
    EXPECT_TRUE(p.run(600, "Something else entirely", stacked));
    EXPECT_TRUE(p.h.log->take().empty());  // not yet past the wait
    EXPECT_TRUE(p.run(601, "Something else entirely", stacked));
    EXPECT_EQ(p.h.log->take(), stacked ? Strings() : Strings({"cover gone a 100 3"}));
    EXPECT_EQ(p.state.cleared, !stacked);
    EXPECT_TRUE(p.run(700, "Something else entirely", stacked));
    EXPECT_TRUE(p.h.log->take().empty());
    EXPECT_EQ(p.state.last_seen, p.h.at_ms(700));
  }
  // The current line read again is seen again.
  Precheck p;
  p.state.sent_text = "Hold on.";
  p.state.line_id = 3;
  EXPECT_TRUE(p.run(900, "Hold on!"));
  EXPECT_EQ(p.state.sent_seen, p.h.at_ms(900));
}

TEST(LinePrecheck, ALostSpeakerNameAndLostWordsAreReadAsTheLastReading) {
  const std::string last = "Lucia: we have to go right now";
  struct Case {
    const char* name;
    std::string reading;
    long long previous_ago;  // ms; < 0: no previous reading
    bool restored;
  };
  const std::vector<Case> cases = {
      {"the spoken part alone", "we have to go right now", 100, true},
      {"three words in order", "Lucia: we go now", 100, true},
      {"order broken", "Lucia: now we", 100, false},
      {"one word is under half", "Lucia: go", 100, false},
      {"the last reading is too old", "Lucia: we go now", 501, false},
      {"at 500 ms still", "Lucia: we go now", 500, true},
      {"another speaker", "Jason: we go now", 100, false},
      {"a first reading", "Lucia: we go now", -1, false},
  };
  for (const Case& c : cases) {
    Precheck p;
    p.state.last_text = last;
    p.state.last_lines = {last};
    if (c.previous_ago >= 0) p.state.last_seen = p.h.at_ms(1000 - c.previous_ago);
    EXPECT_TRUE(p.run(1000, c.reading, false, {c.reading}));
    EXPECT_EQ(p.read.text, c.restored ? last : c.reading) << c.name;
    EXPECT_EQ(p.read.line_texts, Strings({c.restored ? last : c.reading})) << c.name;
  }
  // A spoken part that is not the line's own tail (the speaker code rewrote it) skips the lost-words test.
  Precheck p;
  p.speakers->spoken = [](std::string s) { return s + " "; };
  p.state.last_text = last;
  p.state.last_seen = p.h.at_ms(900);
  EXPECT_TRUE(p.run(1000, "Lucia: we go now"));
  EXPECT_EQ(p.read.text, "Lucia: we go now");
}

}  // namespace

// Following an area's line: the change pre-check (gone lines, retired lines, restored speaker names and lost words).

#include "engine/line_follow.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "base/thread_annotations.h"
#include "memory/keys.h"
#include "support/pass_harness.h"
#include "text/text.h"

namespace {

using engine_test::PassHarness;
using std::chrono::milliseconds;
using Strings = std::vector<std::string>;

// Speakers as "Name: spoken part"; `spoken` may rewrite the spoken part as the speaker module could.
struct ColonSpeakers final : engine::SpeakerSeam {
  // A test can replace this after the engine has started, because Precheck keeps a pointer to the
  // same object the engine uses.
  std::function<std::string(std::string)> spoken = [](std::string s) { return s; };
  std::optional<engine::LanguageTag> split_language_tag(std::string_view) const override { return std::nullopt; }
  bool is_known_name(std::string_view) const override { return false; }
  // "Lucia: we go now" gives "we go now", and a line without a colon and space gives nothing. With
  // no language tags and no known names, this is the one speaker rule in these tests.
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
    // The reading is new for each run, while state lives on, so successive calls act like
    // successive passes. The reading is a member because the pre-check may rewrite its text, and
    // the tests look at it afterwards.
    read = engine::AreaRead{};
    read.area = engine_test::area("a", 0.1, 0.1, 0.5, 0.2);
    read.stacked = stacked;
    read.wait = milliseconds(500);
    read.text = text;
    read.line_texts = std::move(lines);
    read.now = h.at_ms(at);
    engine::PassRun run{*h.engine, h.state(), cfg, timing, game, frame, nullptr, read.now};
    const bool on = engine::precheck_area_line(run, read, state);
    // Drained before returning, so that the log holds all that this run sent.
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

// The line was last seen at 100 and the wait is 500 ms: at 600 the wait is just reached and the
// line stays, at 601 it is exceeded and the line goes.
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
    // With a cover up for the area, losing the line also has to withdraw that cover, hence the
    // null cover event below.
    p.h.engine->setup.shared->covers.set({{"a", json::Value(json::Object{})}});
    EXPECT_FALSE(p.run(c.at, ""));
    if (c.gone) {
      // The message carries the time the line was last seen, 100, and its number, 7, not the time
      // of the pass that noticed the loss.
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

// The time that counts is sent_seen, when the shown line itself was last read, because last_seen
// moves on with each reading of the new text. The cleared flag marks the line as retired, so the
// pass at 700 sends nothing more.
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
  // The reading differs from the shown line in its final mark alone and still counts as that line,
  // so sent_seen moves to 900 and its wait starts over.
  EXPECT_TRUE(p.run(900, "Hold on!"));
  EXPECT_EQ(p.state.sent_seen, p.h.at_ms(900));
}

TEST(LinePrecheck, ALostSpeakerNameAndLostWordsAreReadAsTheLastReading) {
  // The spoken part has six words, so the three words of "we go now" are just half of it and
  // suffice, while "go" alone is too little.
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
    // Without a last_seen there is no earlier reading to lean on, and the text is taken as read.
    if (c.previous_ago >= 0) p.state.last_seen = p.h.at_ms(1000 - c.previous_ago);
    // The reading is also passed as its single line, since a restored text has to replace both
    // read.text and read.line_texts.
    EXPECT_TRUE(p.run(1000, c.reading, false, {c.reading}));
    EXPECT_EQ(p.read.text, c.restored ? last : c.reading) << c.name;
    EXPECT_EQ(p.read.line_texts, Strings({c.restored ? last : c.reading})) << c.name;
  }
  // A spoken part that is not the line's own tail (the speaker code rewrote it) skips the lost-words test.
  Precheck p;
  // The spoken part becomes "we go now " with a space at its end, which the line does not end
  // with, so what stands before it cannot be split off as the speaker's name.
  p.speakers->spoken = [](std::string s) { return s + " "; };
  p.state.last_text = last;
  p.state.last_seen = p.h.at_ms(900);
  EXPECT_TRUE(p.run(1000, "Lucia: we go now"));
  EXPECT_EQ(p.read.text, "Lucia: we go now");
}

}  // namespace

namespace {

// One area's line steps on the harness's engine, pass after pass, outside the pass itself.
struct Follow {
  // The round frame size makes positions easy to follow: the area starts at 0.1, so x pixels into
  // its picture is (100 + x) / 1000 of the frame.
  Follow() {
    h.start();
    cfg.target_lang = "ar";
    timing.stable_ms = 80;
    frame.w = 1000;
    frame.h = 1000;
  }
  // Stored under the normalised key, the form the lookup uses. The memory's lock lasts until the
  // method returns, so it is free again before a pass looks the line up.
  void remember(const std::string& en, const std::string& ar, const std::string& source = "") {
    auto m = h.engine->setup.memory->lock();
    memory::Entry e;
    e.en = en;
    e.ar = ar;
    e.source = source;
    memory::add_entry(*m, memory::normalize_key(en), e);
  }
  // One pass at `at` ms reading `text` (one line of 20 px words; a picture when `with_picture`).
  void pass(long long at, const std::string& text, bool sure = true, Strings lines = {}) {
    engine::AreaRead read;
    read.area = area;
    read.stacked = stacked;
    read.wait = milliseconds(500);
    read.text = text;
    std::uint32_t x = word_x;
    for (std::string_view w : text::split_whitespace(text)) {
      // Each word is 10 px wide per byte, with 8 px between words: "Hold on" covers 10 to 50 and
      // 58 to 78. Tests that expect exact boxes count on these widths.
      read.words.push_back(ocr::OcrWord{std::string(w), x, word_y, std::uint32_t(w.size() * 10), 20, 0, 0});
      x += std::uint32_t(w.size() * 10) + 8;
    }
    read.line_texts = std::move(lines);
    // The picture is black and has the area's size, 400 x 100 px of the frame, so picture pixels
    // and word positions share one scale.
    if (with_picture) read.picture = ocr::RgbaPicture{std::vector<std::uint8_t>(400 * 100 * 4, 0), 400, 100};
    if (with_picture && panel) {
      // The panel is painted before the pink strokes, which would otherwise be covered by it.
      for (std::uint32_t y = panel->y; y < panel->y + panel->h; ++y)
        for (std::uint32_t x = panel->x; x < panel->x + panel->w; ++x) {
          std::uint8_t* px = &read.picture->rgba[(std::size_t{y} * 400 + x) * 4];
          px[0] = px[1] = px[2] = 120, px[3] = 255;
        }
    }
    if (with_picture && pink_first_word && !read.words.empty()) {
      // Pink strokes on black over the first word: a coloured phrase.
      const ocr::OcrWord& w = read.words.front();
      // Strokes are one pixel wide and four apart, with a margin at the word's edges, so the dark
      // ground shows between them as it does in real lettering.
      for (std::uint32_t y = w.y + 2; y < w.y + w.h - 2; ++y)
        for (std::uint32_t x = w.x + 1; x < w.x + w.w - 1; x += 4) {
          std::uint8_t* px = &read.picture->rgba[(std::size_t{y} * 400 + x) * 4];
          px[0] = 255, px[1] = 125, px[2] = 167, px[3] = 255;
        }
    }
    read.sure = sure;
    read.now = h.at_ms(at);
    // The clock follows the reading's time; the "ready ... ms" in the expected messages is
    // measured with it.
    h.clock.set_steady(read.now);
    engine::PassRun run{*h.engine, h.state(), cfg, timing, game, frame, nullptr, read.now};
    engine::follow_area_line(run, read, state());
    h.drain();
  }
  // Looked up by the area's current id, so a test that renames the area must do so before it fills
  // in any state.
  engine::AreaState& state() { return h.state().areas[area.id]; }
  // Takes the log and so empties it: a second call returns just what came after the first. Cover
  // events are dropped, leaving the jobs and the messages to the cover in the order they were
  // sent.
  Strings jobs() {
    Strings out;
    for (const auto& l : h.log->take())
      if (l.rfind("event ", 0) != 0) out.push_back(l);
    return out;
  }
  PassHarness h;
  config::Config cfg;
  config::Timing timing;
  std::string game = "gta6";
  capture::CapturedFrame frame;
  config::Area area = engine_test::area("a", 0.1, 0.1, 0.4, 0.1);
  bool stacked = false;
  bool with_picture = false;
  bool pink_first_word = false;
  std::uint32_t word_x = 10, word_y = 10;  // where the first word stands on the 400 x 100 picture
  std::optional<ocr::PixelRect> panel;     // a grey game panel painted on the picture
};

// With stable_ms at 80, a sure reading waits 80 ms and an unsure one three times as long, 240.
// Once the area has shown a line, both wait 250. Each case checks the millisecond before the limit
// as well.
TEST(LineTracking, AReadingIsCommittedOnceStableForItsWait) {
  struct Case {
    const char* name;
    bool sure;
    bool shown;  // the area has shown a line
    long long wait;
  };
  for (const Case& c : {Case{"sure", true, false, 80}, Case{"not sure", false, false, 240},
                        Case{"sure, after a line", true, true, 250}, Case{"not sure, after a line", false, true, 250}}) {
    SCOPED_TRACE(c.name);
    Follow f;
    if (c.shown) {
      f.state().sent_text = f.state().last_text = "Old line here";
      f.state().line_id = 5;
      // The counter has to agree with the shown line's number, so that the next job becomes 6.
      f.h.state().job_counter = 5;
    }
    f.pass(1000, "Get in the car now", c.sure);
    f.pass(1000 + c.wait - 1, "Get in the car now", c.sure);
    EXPECT_TRUE(f.jobs().empty());
    f.pass(1000 + c.wait, "Get in the car now", c.sure);
    // A replaced line goes at the new line's read time.
    EXPECT_EQ(f.jobs(), c.shown ? Strings({"job a 6", "cover gone a 1000 5"}) : Strings({"job a 1"}));
    EXPECT_EQ(f.state().sent_text, "Get in the car now");
    {
      // The engine's table of newest job numbers is shared and read under its mutex. The block
      // ends before the next pass, which may need the same lock.
      base::MutexLock lock(f.h.engine->latest->m);
      EXPECT_EQ(f.h.engine->latest->numbers.at("a"), c.shown ? 6u : 1u);
    }
    f.pass(1000 + c.wait + 40, "Get in the car now", c.sure);
    EXPECT_TRUE(f.jobs().empty());  // the current line is not sent again
  }
}

TEST(LineTracking, AKnownLineIsAnsweredFromTheMemoryInItsFirstPass) {
  Follow f;
  f.with_picture = true;
  f.remember("Get in the car now", "اركب السيارة الآن");
  // One pass is enough: a line the memory knows does not wait to become stable, so the answer is
  // ready 0 ms after the reading.
  f.pass(1000, "Get in the car now");
  EXPECT_EQ(f.jobs(), Strings({"cover line a 1 [اركب السيارة الآن] memory hit · ready 0 ms after the English"}));
  EXPECT_EQ(f.h.engine->setup.memory->lock()->hits, 1u);
  // Another language held by the memory: no answer, the job goes to the translation worker.
  Follow g;
  g.with_picture = true;
  g.remember("Get in the car now", "اركب السيارة الآن");
  // The stored answer is Arabic, so with tr as the target it must neither be shown nor counted as
  // a hit. One pass still suffices to send the job.
  g.cfg.target_lang = "tr";
  g.pass(1000, "Get in the car now");
  EXPECT_EQ(g.jobs(), Strings({"job a 1"}));
  EXPECT_EQ(g.h.engine->setup.memory->lock()->hits, 0u);
}

// When one of the new lines was already on screen, the old line must not be taken down, as it is
// still being spoken or read. Without a repeat it goes, stamped with the new reading's first time,
// 1000.
TEST(LineTracking, AStackedRepeatKeepsTheOldLine) {
  for (bool repeat : {true, false}) {
    SCOPED_TRACE(repeat ? "a line repeats" : "no line repeats");
    Follow f;
    f.stacked = true;
    f.area.id = "subtitles";
    f.state().sent_text = f.state().last_text = repeat ? "Get in the car now" : "Something else said";
    f.state().sent_lines = f.state().last_lines = {f.state().sent_text};
    f.state().line_id = 3;
    f.h.state().job_counter = 3;
    const Strings lines = {"Get in the car now", "Then drive north"};
    f.pass(1000, "Get in the car now Then drive north", true, lines);
    // 80 ms are enough here even though a line is shown; the 250 ms of a plain area do not apply
    // to this stacked one.
    f.pass(1080, "Get in the car now Then drive north", true, lines);
    EXPECT_EQ(f.jobs(), repeat ? Strings({"job subtitles 4"}) : Strings({"job subtitles 4", "cover gone subtitles 1000 3"}));
    EXPECT_EQ(f.state().line_id, 4u);
  }
}

TEST(LineTracking, ReviewedOnlyLinesWithoutInkTakeTheRememberedColours) {
  Follow f;
  f.cfg.area_fx["a"].reviewed_only = true;
  // The source "reviewed" is what lets a reviewed-only area use this entry. The same pair stored
  // without it shows nothing, as a later test checks.
  f.remember("Get in the car now", "اركب السيارة الآن", "reviewed");
  f.pass(1000, "Get in the car now");
  f.pass(1080, "Get in the car now");
  // Answered from the memory; the invented ink makes the memory pass a recolour job.
  EXPECT_EQ(f.jobs(), Strings({"job a 1 recolour",
                                "cover line a 1 [اركب السيارة الآن] memory hit · ready 80 ms after the English"}));
}

TEST(LineTracking, AReadingCloseToTheShownLineSnapsBack) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> memory;
    const char* shown;
    const char* reading;
    bool snaps;
  };
  // Closeness to the shown line is not enough. A reading that comes nearer to another remembered
  // English is a new line, whereas two different English lines with the same translation count as
  // one, because the player would see the same words again.
  const std::vector<Case> cases = {
      // The memory folds the digit 0 as the letter o: "G0 n0w" is answered by "Go now".
      {"2 edits from the shown line, read as its memory English", {{"Go now", "هيا الآن"}}, "Go now", "G0 n0w", true},
      {"5 edits from the shown line, 1 from its own English",
       {{"Get in the boat now", "اركب القارب الآن"}},
       "Get in the car now",
       "Get in the boat mow",
       false},
      {"equal translations", {{"Go now", "هيا"}, {"Leave at once", "هيا"}}, "Go now", "Leave at once", true},
      {"another translation", {{"Go now", "هيا"}, {"Leave at once", "غادر"}}, "Go now", "Leave at once", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Follow f;
    for (const auto& [en, ar] : c.memory) f.remember(en, ar);
    f.state().sent_text = f.state().last_text = c.shown;
    f.state().line_id = 1;
    f.h.state().job_counter = 1;
    f.pass(1000, c.reading);
    // 250 ms is the wait after a shown line, so a reading that did not snap back is committed in
    // this pass.
    f.pass(1250, c.reading);
    if (c.snaps) {
      EXPECT_TRUE(f.jobs().empty());
      EXPECT_EQ(f.state().last_text, c.shown);
      // The snapped reading counts as seeing the shown line, which keeps that line from being
      // retired as missing.
      EXPECT_EQ(f.state().sent_seen, f.h.at_ms(1250));
    } else {
      // Committed: the shown line goes, the new one is answered from the memory.
      const Strings got = f.jobs();
      // Checked with ASSERT because the next lines index into the list.
      ASSERT_EQ(got.size(), 2u);
      // The old line is withdrawn at 1000, when the new one was first read, and not at 1250, when
      // it was committed.
      EXPECT_EQ(got[0], "cover gone a 1000 1");
      EXPECT_EQ(got[1].rfind("cover line a 2 [", 0), 0u) << got[1];
      EXPECT_EQ(f.state().sent_text, c.reading);
    }
  }
}

TEST(LineTracking, ACoverGrowsOnlyWhenTheWordsPassItByMoreThan0002) {
  // "Hold on" reads as words 10..78 x 10..30 in an area at (100, 100) of a 1000 px frame: [0.11, 0.11, 0.068, 0.02].
  struct Case {
    double left;
    bool grows;
  };
  // The words start at 0.11. A cover starting at 0.111 is passed by 0.001 and stays as it is; one
  // starting at 0.113 is passed by 0.003 and grows.
  for (const Case& c : {Case{0.111, false}, Case{0.113, true}}) {
    Follow f;
    f.cfg.profile_opts.more["translation_cover"] = true;
    f.state().last_text = "Hold on";
    f.state().first_seen = f.h.at_ms(900);
    json::Value cover = json::Value(json::Object{});
    cover["seq"] = json::Value(std::uint64_t(0));
    // The width is 0.178 minus the left edge, so the right edge always matches the words and the
    // left side alone decides.
    cover["text_box"] = json::Value(json::Array{json::Value(c.left), json::Value(0.11), json::Value(0.178 - c.left),
                                                json::Value(0.02)});
    f.h.engine->setup.shared->covers.set({{"a", cover}});
    f.pass(1000, "Hold on");
    const auto box = f.h.engine->setup.shared->covers.get().at("a")["text_box"];
    Strings events;
    for (const auto& l : f.h.log->take())
      if (l.rfind("event cover", 0) == 0) events.push_back(l);
    EXPECT_EQ(events.size(), c.grows ? 1u : 0u) << c.left;
    // A missing or non-numeric entry turns into -1, which fails the comparison instead of stopping
    // the test.
    EXPECT_NEAR(box[0].as_f64().value_or(-1), c.grows ? 0.11 : c.left, 1e-9);
    EXPECT_NEAR(box[2].as_f64().value_or(-1), c.grows ? 0.068 : 0.178 - c.left, 1e-9);
  }
}

TEST(LineTracking, TheSubtitlePreviewIsResentWhenItsSizeChanged) {
  // The words are 20 px high in a 1000 px frame: 0.02.
  struct Case {
    double cached_h;
    bool resent;
  };
  // The cached height is chosen by ratio: words 1.10 times as high as before change nothing, 1.16
  // times sends the line again. A cached height of 0 allows no ratio and sends nothing.
  for (const Case& c : {Case{0.02 / 1.10, false}, Case{0.02 / 1.16, true}, Case{0.0, false}}) {
    Follow f;
    f.state().sent_text = f.state().last_text = "This is subtitle";
    f.state().line_id = 1;
    f.state().sent_read_time = f.h.at_ms(500);
    f.h.state().job_counter = 1;
    f.state().box_cache = std::pair{std::optional(engine::BoxFraction{0.1, 0.1, 0.2, c.cached_h}),
                                    std::optional<engine::BoxFraction>()};
    f.pass(1000, "This is subtitle");
    // The second pass would show a repeated send, if the first one left the old height in the
    // cache.
    f.pass(1040, "This is subtitle");
    Strings jobs;
    for (const auto& l : f.jobs())
      if (l.rfind("job ", 0) == 0) jobs.push_back(l);
    // Once resent, the line's cached box is the one its job used (none without a picture): not resent again.
    EXPECT_EQ(jobs, c.resent ? Strings({"job a 2"}) : Strings()) << c.cached_h;
  }
}

// An early cover hides the English before its translation is there. In cover mode it goes up when
// an answer is known, or when a cover or a line with segments is already on screen, so that the
// display does not flicker back to English between lines. A reviewed-only area without a reviewed
// line gets none.
TEST(LineTracking, EarlyCoversGoUpBeforeTheTranslation) {
  struct Case {
    const char* name;
    bool cover_mode;
    bool stacked;
    bool known;
    bool covered;   // a cover is up already
    bool reviewed;  // a reviewed-only area
    bool early;     // an early cover (seq 0) is emitted
    int shown = -1;  // the area's last line event: none (-1), without segments (0), with one (1)
  };
  const Case cases[] = {
      {"cover mode, a known line", true, false, true, false, false, true},
      {"cover mode, an unknown line", true, false, false, false, false, false},
      {"cover mode, an unknown line while a cover is up", true, false, false, true, false, true},
      {"cover mode, reviewed only, no reviewed line", true, false, false, true, true, false},
      {"cover mode, an unknown line while the last line event shows segments", true, false, false, false, false, true, 1},
      {"cover mode, an unknown line after a line event without segments", true, false, false, false, false, false, 0},
      {"follow mode, stacked: no memory test", false, true, false, false, false, true},
      {"follow mode, not stacked", false, false, true, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Follow f;
    f.with_picture = true;
    f.stacked = c.stacked;
    if (c.stacked) f.area.id = "subtitles";
    if (c.cover_mode) f.cfg.profile_opts.more["translation_cover"] = true;
    if (c.reviewed) f.cfg.area_fx[f.area.id].reviewed_only = true;
    if (c.known) f.remember("Get in the car now", "اركب السيارة الآن");
    if (c.covered) {
      json::Value old = json::Value(json::Object{});
      old["seq"] = json::Value(std::uint64_t(7));
      f.h.engine->setup.shared->covers.set({{f.area.id, old}});
    }
    // The state of the last line event is rebuilt by hand: an empty segment list means that
    // nothing was shown, and that does not count as a line on screen.
    if (c.shown >= 0) {
      json::Array segments;
      if (c.shown > 0) segments.push_back(json::Value(json::Object{{"text", json::Value("اركب")}}));
      json::Value event = json::Value(json::Object{});
      event["segments"] = json::Value(std::move(segments));
      f.h.engine->setup.shared->shown.set({{f.area.id, event}});
    }
    // A single pass, so an unknown line in cover mode is still waiting to become stable, and any
    // cover that appears is an early one.
    f.pass(1000, "Get in the car now");
    bool early = false;
    for (const auto& l : f.h.log->take())
      early = early || (l.rfind("event cover", 0) == 0 && l.find("\"seq\":0") != std::string::npos);
    EXPECT_EQ(early, c.early);
    if (c.early && c.known) {
      // Committed in the same pass: the early cover takes the line's job number, without another event.
      EXPECT_EQ(f.h.engine->setup.shared->covers.get().at(f.area.id)["seq"].as_u64(), 1u);
    }
  }
}

TEST(LineTracking, CoversTakeTheGamePanelAroundTheTextOnlyWithCoverMin) {
  for (bool cover_min : {true, false}) {
    SCOPED_TRACE(cover_min ? "cover_min" : "no cover_min");
    Follow f;
    f.with_picture = true;
    f.word_x = 60, f.word_y = 40;                // words 60..232 x 40..60, 20 px high
    // Words at 60 to 232 by 40 to 60 with 12 px on each side give 48 to 244 by 28 to 72, which is
    // 196 x 44. Moved by the area's 100 px and divided by 1000, that is the expected 0.148, 0.128,
    // 0.196, 0.044.
    f.panel = ocr::PixelRect{48, 28, 196, 44};  // 12 px around them
    f.cfg.profile_opts.more["translation_cover"] = true;
    f.cfg.area_fx["a"].cover_min = cover_min;
    f.remember("Get in the car now", "اركب السيارة الآن");
    f.pass(1000, "Get in the car now");
    // The area's picture stands at (100, 100) of the 1000 x 1000 frame.
    const json::Value want_box = cover_min ? json::Value(json::Array{json::Value(0.148), json::Value(0.128),
                                                                     json::Value(0.196), json::Value(0.044)})
                                           : json::Value();
    bool early = false;
    for (const auto& l : f.h.log->take()) {
      // Only covers numbered 0 are the early ones; other events in the log are passed over.
      if (l.rfind("event cover", 0) != 0 || l.find("\"seq\":0") == std::string::npos) continue;
      early = true;
      EXPECT_NE(l.find(cover_min ? "\"game_box\":[0.148,0.128,0.196,0.044]" : "\"game_box\":null"),
                std::string::npos)
          << l;
    }
    // Without this check the test would pass with no early cover at all, as the loop would have
    // compared nothing.
    EXPECT_TRUE(early);
    // The line committed in the same pass keeps the same box for its job and for a later cover.
    const auto cover = f.h.engine->setup.shared->covers.get().at("a");
    EXPECT_EQ(cover["game_box"], want_box);
    // The cache holds a pair: the text's box, then the game panel's box, which stays unset without
    // cover_min.
    ASSERT_TRUE(f.state().box_cache);
    if (cover_min) {
      ASSERT_TRUE(f.state().box_cache->second);
      EXPECT_DOUBLE_EQ((*f.state().box_cache->second)[0], 0.148);
      EXPECT_DOUBLE_EQ((*f.state().box_cache->second)[3], 0.044);
    } else {
      EXPECT_FALSE(f.state().box_cache->second);
    }
  }
}

TEST(LineTracking, AReviewedOnlyAreaShowsNothingTheReviewersHaveNotSeen) {
  Follow f;
  f.cfg.profile_opts.more["translation_cover"] = true;
  f.cfg.area_fx["a"].reviewed_only = true;
  // No source is given, which sets it apart from a reviewed entry. The memory therefore knows the
  // line, but this area may not use it.
  f.remember("Get in the car now", "اركب السيارة الآن");  // a machine translation only
  json::Value cover = json::Value(json::Object{});
  // A cover left by an earlier line, which must not stay over a reading that has no reviewed
  // translation.
  cover["seq"] = json::Value(std::uint64_t(3));
  f.h.engine->setup.shared->covers.set({{"a", cover}});
  // A new reading: its cover goes, nothing is sent.
  f.pass(1000, "Get in the car now");
  EXPECT_EQ(f.h.log->take(), Strings({R"(event cover {"area":"a","cover":null})"}));
  // The same reading later: nothing is sent and a cover put up meanwhile stays.
  f.h.engine->setup.shared->covers.set({{"a", cover}});
  // 400 ms after the first reading the line has long been stable, so the silence comes from the
  // missing review and not from the wait.
  f.pass(1400, "Get in the car now");
  EXPECT_TRUE(f.h.log->take().empty());
  EXPECT_EQ(f.h.engine->setup.shared->covers.get().count("a"), 1u);
  // The line was never committed, so nothing has to be withdrawn when it disappears.
  EXPECT_TRUE(f.state().sent_text.empty());
}

TEST(LineTracking, ABubbleLineAnsweredInPartIsShownBoxedAndTranslated) {
  Follow f;
  f.with_picture = true;
  f.area.bubbles = true;
  f.remember("Where are you going", "إلى أين أنت ذاهب");
  // Two bubbles far apart: two parts, of which the memory knows the first.
  engine::AreaRead read;
  // Built by hand because pass() sets all words in one row, and two bubbles need words in separate
  // places.
  read.area = f.area;
  read.wait = milliseconds(500);
  read.text = "Where are you going Somewhere quiet tonight";
  std::uint32_t x = 10;
  for (std::string_view w : {"Where", "are", "you", "going"}) {
    read.words.push_back(ocr::OcrWord{std::string(w), x, 10, std::uint32_t(w.size() * 10), 20, 0, 0});
    x += std::uint32_t(w.size() * 10) + 8;
  }
  // The second bubble starts further right and 60 px lower, and its words carry line number 1
  // instead of 0.
  x = 200;
  for (std::string_view w : {"Somewhere", "quiet", "tonight"}) {
    read.words.push_back(ocr::OcrWord{std::string(w), x, 70, std::uint32_t(w.size() * 10), 20, 1, 0});
    x += std::uint32_t(w.size() * 10) + 8;
  }
  read.picture = ocr::RgbaPicture{std::vector<std::uint8_t>(400 * 100 * 4, 0), 400, 100};
  for (long long at : {1000, 1300}) {
    read.now = f.h.at_ms(at);
    f.h.clock.set_steady(read.now);
    // Each pass gets its own copy, because following a line may rewrite the reading's text and the
    // second pass must start from the same words.
    engine::AreaRead r = read;
    engine::PassRun run{*f.h.engine, f.h.state(), f.cfg, f.timing, f.game, f.frame, nullptr, read.now};
    engine::follow_area_line(run, r, f.state());
    f.h.drain();
  }
  // The answered bubble, then the line break before the bubble still being translated.
  EXPECT_EQ(f.jobs(), Strings({"job a 1", "cover line a 1 stacked [إلى أين أنت ذاهب\n] memory hit (in part) · the "
                                          "rest translating"}));
}

TEST(LineTracking, InkIsCachedByLineAndTheCacheIsBounded) {
  struct Case {
    std::size_t held;
    std::size_t after;
  };
  // The limit is tested before the new line is added: with 2000 held the cache grows to 2001, and
  // with 2001 it is emptied first and ends with the new line alone.
  for (const Case& c : {Case{2000, 2001}, Case{2001, 1}}) {
    Follow f;
    f.with_picture = true;
    f.pink_first_word = true;
    auto& ink = f.h.engine->setup.context->ink;
    {
      // Held just for this block; the passes below use the same cache and need the lock.
      base::MutexLock lock(ink.lock);
      for (std::size_t i = 0; i < c.held; ++i) ink.by_line["line" + std::to_string(i)] = {{"x", "#ffffff"}};
    }
    f.pass(1000, "Hold on tight");
    f.pass(1080, "Hold on tight");
    ASSERT_EQ(f.state().sent_text, "Hold on tight");
    base::MutexLock lock(ink.lock);
    base::MutexLock colours_lock(ink.colours_lock);
    EXPECT_EQ(ink.by_line.size(), c.after) << c.held;
    // The key is the text in lower case without its spaces, so "Hold on tight" is found under
    // holdontight.
    ASSERT_EQ(ink.by_line.count("holdontight"), 1u);
    // The pink strokes lie over the first word, so that word is the coloured phrase that was kept.
    EXPECT_EQ(ink.by_line.at("holdontight").front().first, "Hold");
    EXPECT_EQ(ink.colours.at("a").size(), 1u);
  }
}

TEST(LineTracking, ALineCommittedWithoutInkIsSentAgainWhenItsInkShowsWithin2s) {
  struct Case {
    long long ink_at;  // ms after the commit at 1080
    bool again;
  };
  // The commit comes at 1080, so the second chance ends at 3080: ink first seen at 3079 sends the
  // line again, ink at 3080 comes too late.
  for (const Case& c : {Case{1999, true}, Case{2000, false}}) {
    Follow f;
    f.with_picture = true;
    f.pass(1000, "Hold on tight");
    f.pass(1080, "Hold on tight");
    // Reading the jobs here also empties the log, so the check further down sees the second send
    // alone.
    ASSERT_EQ(f.jobs(), Strings({"job a 1"}));
    ASSERT_TRUE(f.state().ink_retry_until.has_value());
    f.pink_first_word = true;
    f.pass(1080 + c.ink_at, "Hold on tight");
    Strings jobs;
    for (const auto& l : f.jobs())
      if (l.rfind("job ", 0) == 0) jobs.push_back(l);
    EXPECT_EQ(jobs, c.again ? Strings({"job a 2"}) : Strings()) << c.ink_at;
    // The repeated job keeps 1000 as its read time, although it is sent at 3079; taking the new
    // pass's time would make an old line look freshly read.
    if (c.again) EXPECT_EQ(f.state().sent_read_time, f.h.at_ms(1000));  // the line's own read time
  }
}

}  // namespace
